#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/recorder_window.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_desktop.h"

namespace norvex::test {

// A Wayland session of the test's own (Weston with Xwayland, nested in an
// Xvfb) with the game's stand-in on Xwayland, and how a user's hand reaches
// windows there. This process's X programs run on Xwayland; its keys and
// pointer go to the Xvfb, from where they reach Weston's seat.
class WaylandSession {
 public:
  // In a fresh artifacts folder of the running test; throws when the session does not come up.
  void startSession() {
    artifacts_ = freshArtifactsFolder(NORVEX_WAYLAND_ARTIFACTS);
    desktop_ = std::make_unique<TestDesktop>(DesktopOptions{.wayland = true,
                                                            .width = kPanelScreenWidth,
                                                            .height = kPanelScreenHeight,
                                                            .logDir = artifacts_});
    desktop_->useInThisProcess();
    game_ = std::make_unique<RecorderWindow>("Minecraft 1.7.10", Rect{20, 60, 500, 300});
    waitUntilPlaced(*game_);
  }

  void endSession() {
    game_.reset();
    desktop_.reset();
  }

  // Weston places windows itself: where one is now, in Xwayland's
  // coordinates, which are those of Weston's output and the host's screen.
  static Rect placeOf(WindowHandle window) {
    const auto rect = windowRect(windowId(window));
    if (!rect) throw std::runtime_error("window " + windowId(window) + " has gone");
    return *rect;
  }

  // Weston's X window manager frames a new window at the screen's corner and
  // moves the frame to where its shell places the window once Xwayland has
  // paired the window with its surface. A test makes its next window only
  // once the one before is placed, as a user does: Weston 14 once never
  // placed a window made while the one before was still unplaced.
  void waitUntilPlaced(const RecorderWindow& window) {
    const std::string id = windowId(window.handle());
    const auto placed = [&] {
      const std::optional<std::string> frame = parentWindow(id);
      const std::optional<Rect> rect = frame ? windowRect(*frame) : std::nullopt;
      return rect && (rect->x != 0 || rect->y != 0);
    };
    if (waitUntil(placed, kPatience)) return;
    if (const auto shot = Screenshot::take()) shot->save(artifacts_ + "/not-placed.png");
    throw std::runtime_error("Weston did not place window " + id + "; its frame is at 0,0");
  }

  // Moves the host's pointer until Weston has brought its own to the point
  // too, as Xwayland shows. Weston's X11 backend moves its pointer by the
  // host pointer's steps and stops it at the output's edges, so the two may
  // be out of step (they may start so): a sweep to the far corner and back to
  // the near one brings them together again.
  bool pointTo(ScreenPoint at, std::chrono::milliseconds timeout = kPatience) {
    return waitUntil(
        [&] {
          moveMouseTo(at);
          if (waitUntil([&] { return pointerPosition() == at; }, 500ms)) return true;
          moveMouseTo({desktop_->width() - 1, desktop_->height() - 1});
          moveMouseTo({0, 0});
          moveMouseTo(at);
          return waitUntil([&] { return pointerPosition() == at; }, 1s);
        },
        timeout, 0ms);
  }

  bool clickAt(ScreenPoint at, std::chrono::milliseconds timeout = kPatience) {
    if (!pointTo(at, timeout)) return false;
    xdotoolInput({"click", "1"});
    return true;
  }

  // Where Weston placed a window reaches Xwayland a moment later: its place
  // once that holds still.
  static Rect steadyPlace(const std::function<Rect()>& place) {
    waitUntilSteady([&] {
      const Rect rect = place();
      return std::hash<std::string>{}(std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                                      std::to_string(rect.width) + "," +
                                      std::to_string(rect.height));
    });
    return place();
  }

  // Clicked near an edge that the other window and its frame do not cover,
  // Weston raises the window and gives it the focus: once its place holds
  // still, one click, and a wait for Weston's answer (a second click soon
  // after the first may be taken for a double click on the frame). A
  // _NET_ACTIVE_WINDOW request would be no way round it: Weston's X window
  // manager reads only move, resize, state and surface messages.
  void focus(WindowHandle window, const std::optional<Rect>& other = std::nullopt) {
    const std::optional<ScreenPoint> at =
        pointOutside(steadyPlace([&] { return placeOf(window); }), other);
    const bool focused = at && clickAt(*at) &&
                         waitUntil([&] { return isActiveWindow(windowId(window)); }, kPatience);
    if (focused) return;
    if (const auto shot = Screenshot::take()) shot->save(artifacts_ + "/no-focus.png");
    const Rect rect = placeOf(window);
    FAIL() << "Weston did not give window " << windowId(window) << " at " << rect.width << "x"
           << rect.height << "+" << rect.x << "+" << rect.y << " the focus; clicked at "
           << (at ? std::to_string(at->x) + "," + std::to_string(at->y) : "no point") << "; "
           << runProgram({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
  }

  // Weston frames a window with a title bar above it and a border around it.
  static std::optional<ScreenPoint> pointOutside(const Rect& rect,
                                                 const std::optional<Rect>& other) {
    constexpr int kInset = 20;
    const ScreenPoint candidates[] = {
        {rect.x + kInset, rect.centreY()},
        {rect.x + rect.width - kInset, rect.centreY()},
        {rect.centreX(), rect.y + kInset},
        {rect.centreX(), rect.y + rect.height - kInset},
        {rect.x + kInset, rect.y + kInset},
        {rect.x + rect.width - kInset, rect.y + kInset},
        {rect.x + kInset, rect.y + rect.height - kInset},
        {rect.x + rect.width - kInset, rect.y + rect.height - kInset}};
    if (!other) return candidates[0];
    const Rect framed = {other->x - 16, other->y - 48, other->width + 32, other->height + 64};
    for (const ScreenPoint& point : candidates)
      if (!framed.contains(point.x, point.y)) return point;
    return std::nullopt;
  }

  std::string artifacts_;
  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<RecorderWindow> game_;
};

// The session for one test; it ends with the test.
class WaylandSessionTest : public ::testing::Test, protected WaylandSession {
 protected:
  void SetUp() override { startSession(); }
  void TearDown() override { endSession(); }
};

}  // namespace norvex::test
