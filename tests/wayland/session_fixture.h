#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/recorder_window.h"
#include "tests/support/test_desktop.h"

namespace norvex::test {

// A Wayland session of the test's own (Weston with Xwayland, nested in an
// Xvfb) with the game's stand-in on Xwayland; both end with the test. This
// process's X programs run on Xwayland; its keys and pointer go to the Xvfb,
// from where they reach Weston's seat.
class WaylandSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    artifacts_ = freshArtifactsFolder(NORVEX_WAYLAND_ARTIFACTS);
    desktop_ = std::make_unique<TestDesktop>(DesktopOptions{.wayland = true,
                                                            .width = kPanelScreenWidth,
                                                            .height = kPanelScreenHeight,
                                                            .logDir = artifacts_});
    desktop_->useInThisProcess();
    game_ = std::make_unique<RecorderWindow>("Minecraft 1.7.10", Rect{20, 60, 400, 300});
  }

  void TearDown() override {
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

  // Clicked near an edge that the other window does not cover, Weston raises
  // the window and gives it the focus.
  static void focus(WindowHandle window, const std::optional<Rect>& other = std::nullopt) {
    ASSERT_TRUE(waitUntil(
        [&] {
          const Rect rect = placeOf(window);
          ScreenPoint at = {rect.x + 20, rect.centreY()};
          if (other && other->contains(at.x, at.y)) at.x = rect.x + rect.width - 20;
          click(at);
          return waitUntil([&] { return isActiveWindow(windowId(window)); }, 2s);
        },
        kPatience, 0ms))
        << "Weston did not give window " << windowId(window) << " the focus";
  }

  std::string artifacts_;
  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<RecorderWindow> game_;
};

}  // namespace norvex::test
