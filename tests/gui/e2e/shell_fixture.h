#pragma once

// The program's window on a test desktop with a session bus and no tray, for
// the tests of its ways to and from hiding.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/artifacts.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_desktop.h"
#include "tests/support/wait.h"
#include "tests/support/xembed_tray.h"

namespace norvex::test {

class WindowShellOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override { startDesktop(true); }

  // bus: the desktop's session bus, where a StatusNotifierItem tray would be.
  void startDesktop(bool bus, bool windowManager = true) {
    artifacts_ = freshArtifactsFolder(NORVEX_E2E_ARTIFACTS);
    desktop_.emplace(DesktopOptions{.windowManager = windowManager,
                                    .bus = bus,
                                    .width = kPanelScreenWidth,
                                    .height = kPanelScreenHeight,
                                    .logDir = artifacts_});
    desktop_->useInThisProcess();
  }

  void TearDown() override {
    norvex_.reset();
    tray_.reset();
    desktop_.reset();
  }

  ChildProcess startNorvex(const std::string& logName) {
    return ChildProcess({NORVEX_BINARY}, {.logPath = artifacts_ + "/" + logName});
  }

  // The test desktop's real tray, started late so that the test can end it.
  void startTrayer() {
    desktop_->startTray();
    ASSERT_TRUE(desktop_->trayArea()) << "the test desktop says nowhere where its tray is";
    ASSERT_TRUE(waitUntil(trayHostPresent)) << "trayer took no tray selection";
  }

  // One Insert, then the window shows and its first frame is on the screen.
  std::optional<Rect> openWindow() {
    std::string whyNot;
    const auto panel = openPanelWithInsert(norvex_->pid(), kPatience, whyNot);
    if (!panel) {
      ADD_FAILURE() << whyNot;
      return std::nullopt;
    }
    window_ = panel->window;
    return panel->rect;
  }

  // The window's rectangle once it is viewable and drawn.
  std::optional<Rect> drawnWindow() { return drawnPanelRect(window_, kPatience); }

  std::string windowState() {
    const std::string text = runProgram({"xprop", "-id", window_, "WM_STATE"}).out;
    const std::string marker = "window state: ";
    const auto at = text.find(marker);
    if (at == std::string::npos) return "none";
    return text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
  }

  bool isActive() { return isActiveWindow(window_); }

  void clickMinimize(const Rect& window) { click(centreOf(placedIn(kMinimizeButton, window))); }

  // Minimised, and its icon drawn in trayer's area.
  void hideInTrayer(const Rect& window) {
    clickMinimize(window);
    ASSERT_TRUE(waitUntil([&] { return !isViewable(window_); })) << "the panel is still there";
    ASSERT_TRUE(waitForPicture("in-tray", [&](const Screenshot& s) {
      return s.count(*desktop_->trayArea(), isGreen) > 0;
    })) << "no tray icon";
  }

  std::optional<Screenshot> waitForPicture(const std::string& name,
                                           const std::function<bool(const Screenshot&)>& ok) {
    return waitForScreenshot(ok, artifacts_ + "/" + name + ".png");
  }

  std::string artifacts_;
  std::optional<TestDesktop> desktop_;
  std::optional<ChildProcess> tray_;  // a tray host of the test's own
  std::optional<ChildProcess> norvex_;
  std::string window_;
};

}  // namespace norvex::test
