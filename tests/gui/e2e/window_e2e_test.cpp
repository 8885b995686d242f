// The real program on a test desktop: the behaviours every desktop shares
// (tests/behaviours/), and here the panel's place and picture, clicks on it,
// the drag strip, the tray icon and its menu, and a server without OpenGL.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/exit_codes.h"
#include "tests/behaviours/desktop_behaviours.h"
#include "tests/behaviours/openbox_desktop.h"
#include "tests/support/artifacts.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/recorder_window.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_desktop.h"
#include "tests/support/text_file.h"
#include "tests/support/xembed_tray.h"
#include "ui/main_window.h"

namespace norvex::test {
namespace {

// The "window state:" values that `xprop -spy WM_STATE` logged, in order.
std::vector<std::string> windowStates(const std::string& logPath) {
  std::istringstream lines(readTextFile(logPath));
  std::vector<std::string> states;
  const std::string marker = "window state: ";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(marker);
    if (at != std::string::npos) states.push_back(line.substr(at + marker.size()));
  }
  return states;
}

INSTANTIATE_TEST_SUITE_P(
    X11, DesktopBehaviours,
    ::testing::Values(DesktopUnderTest{
        "openbox",
        [] { return std::make_unique<OpenboxDesktop>(NORVEX_BINARY, NORVEX_E2E_ARTIFACTS); }}),
    desktopName);

class NorvexOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override { artifacts_ = freshArtifactsFolder(NORVEX_E2E_ARTIFACTS); }

  void TearDown() override {
    norvex_.reset();
    desktop_.reset();
  }

  void start(bool withTray = true, const std::vector<std::string>& serverArgs = {},
             std::map<std::string, std::optional<std::string>> environment = {}) {
    desktop_.emplace(DesktopOptions{.tray = withTray,
                                    .width = kPanelScreenWidth,
                                    .height = kPanelScreenHeight,
                                    .serverArgs = serverArgs,
                                    .logDir = artifacts_});
    desktop_->useInThisProcess();
    norvex_.emplace(std::vector<std::string>{NORVEX_BINARY},
                    ProcessOptions{.environment = std::move(environment),
                                   .logPath = artifacts_ + "/norvex.log"});
    // The program docks its icon only where a tray is up when it minimises.
    if (withTray) {
      ASSERT_TRUE(waitUntil(trayHostPresent)) << "the tray did not start";
    }
  }

  // The window once it shows after Insert, and drawn: its on-screen rectangle.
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

  // Screenshots until one satisfies the condition; it (or the last one) is saved.
  std::optional<Screenshot> waitForPicture(const std::string& name,
                                           const std::function<bool(const Screenshot&)>& ok,
                                           std::chrono::milliseconds timeout = kPatience) {
    return waitForScreenshot(ok, artifacts_ + "/" + name + ".png", timeout);
  }

  std::optional<Rect> minimizeToTray(const Rect& window) {
    return minimiseIntoTray(window_, window, desktop_->trayArea(), artifacts_ + "/in-tray.png");
  }

  std::string artifacts_;
  std::optional<TestDesktop> desktop_;
  std::optional<ChildProcess> norvex_;
  std::string window_;
};

TEST_F(NorvexOnDesktop, WindowIsCentredWithDarkTitleBarAndIcon) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, kPanelWidth);
  EXPECT_EQ(window->height, kPanelHeight);
  EXPECT_EQ(window->x, (kPanelScreenWidth - kPanelWidth) / 2);
  EXPECT_EQ(window->y, (kPanelScreenHeight - kPanelHeight) / 2);

  const auto shot = waitForPicture("panel", [&](const Screenshot& s) {
    return s.count(placedIn(kStatusText, *window), isLightGrey) > 20;
  });
  ASSERT_TRUE(shot) << "no \"Off\" in the panel";
  EXPECT_EQ(shot->count(placedIn(kStatusText, *window), isGreen), 0);
  // The title is centred: bright text in the middle of the bar, none at its left.
  EXPECT_GT(shot->count({window->x + 120, window->y + 3, 125, 18}, isBright), 30);
  EXPECT_EQ(shot->count(placedIn(kTitleBarLeft, *window), isBright), 0);

  // The generated icon set reaches the window manager.
  const std::string icons = runProgram({"xprop", "-id", window_, "_NET_WM_ICON"}).out;
  for (const int size : {16, 32, 48, 64, 128}) {
    const std::string heading =
        "Icon (" + std::to_string(size) + " x " + std::to_string(size) + ")";
    EXPECT_NE(icons.find(heading), std::string::npos) << heading << " missing";
  }
}

// A driver without OpenGL 3 (a virtual machine's basic adapter; here Mesa held
// to 2.1): the panel is drawn through OpenGL 2, says so once, and takes clicks.
TEST_F(NorvexOnDesktop, WithOnlyOpenGl2ThePanelIsDrawnAndTakesClicks) {
  ASSERT_NO_FATAL_FAILURE(start(true, {}, {{"MESA_GL_VERSION_OVERRIDE", "2.1"}}));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  const Rect box = placedIn(kBlockhitBox, *window);
  ASSERT_TRUE(waitForPicture("gl2", [&](const Screenshot& s) {
    return s.count(placedIn(kStatusText, *window), isLightGrey) > 20 && s.count(box, isTick) == 0;
  })) << "no \"Off\" in the panel";
  click(centreOf(box));
  moveMouseTo({window->x + 200, window->y + 360});
  EXPECT_TRUE(waitForPicture("gl2-clicked", [&](const Screenshot& s) {
    return s.count(box, isTick) > 5;
  })) << "the click did not tick Blockhit";
  EXPECT_NE(readTextFile(artifacts_ + "/norvex.log").find("drawn with OpenGL 2.1"),
            std::string::npos)
      << readTextFile(artifacts_ + "/norvex.log");
}

TEST_F(NorvexOnDesktop, ClickOnBlockhitTicksItAndShowsItsRows) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  const Rect box = placedIn(kBlockhitBox, *window);
  const Rect below = placedIn(kBelowBlockhit, *window);
  const auto before = waitForPicture("before", [&](const Screenshot& s) {
    return s.count(placedIn(kStatusText, *window), isLightGrey) > 20;
  });
  ASSERT_TRUE(before);
  ASSERT_EQ(before->count(below, isBright), 0);
  ASSERT_EQ(before->count(box, isTick), 0);

  click(centreOf(box));
  moveMouseTo({window->x + 200, window->y + 360});  // off the widgets
  const auto after = waitForPicture("after", [&](const Screenshot& s) {
    return s.count(below, isBright) > 10;  // "25 %" on the new slider
  });
  ASSERT_TRUE(after) << "no \"Blockhit Chance\" row after the click";
  EXPECT_GT(after->count(box, isTick), 5);

  click(centreOf(box));
  moveMouseTo({window->x + 200, window->y + 360});
  EXPECT_TRUE(waitForPicture("off-again", [&](const Screenshot& s) {
    return s.count(below, isBright) == 0 && s.count(box, isTick) == 0;
  }));
}

TEST_F(NorvexOnDesktop, TopStripDragsTheWindowButNotItsRightEnd) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);

  drag({window->x + 10, window->y + 10}, {window->x + 110, window->y + 70});
  std::optional<Rect> moved;
  EXPECT_TRUE(waitUntil([&] {
    moved = windowRect(window_);
    return moved && std::abs(moved->x - (window->x + 100)) <= 2 &&
           std::abs(moved->y - (window->y + 60)) <= 2;
  })) << "the window did not follow the pointer";
  ASSERT_TRUE(moved);

  // The window manager took the button's release; the first click after the
  // drag must still reach the panel.
  click(centreOf(placedIn(kBlockhitBox, *moved)));
  EXPECT_TRUE(waitForPicture("clicked-after-drag", [&](const Screenshot& s) {
    return s.count(placedIn(kBelowBlockhit, *moved), isBright) > 10;
  }));

  // The right-most 50 pixels of the strip belong to the panel's buttons, and
  // below the strip is the panel: no drag from there.
  drag({moved->x + kPanelWidth - 49, moved->y + 10}, {moved->x + kPanelWidth + 51, moved->y + 70});
  drag({moved->x + 10, moved->y + 35}, {moved->x + 110, moved->y + 95});
  EXPECT_FALSE(waitUntil(
      [&] {
        const auto now = windowRect(window_);
        return now && (now->x != moved->x || now->y != moved->y);
      },
      2s));
}

// Its "Exit", and the icon's left click, are among the shared behaviours.
TEST_F(NorvexOnDesktop, TrayMenuShowsAtThePointerAndClosesOnClickElsewhereOrEscape) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  const auto icon = minimizeToTray(*window);
  ASSERT_TRUE(icon);

  const auto menu = openTrayMenu(*icon);
  ASSERT_TRUE(menu) << "no menu";
  // At the pointer: its top edge there, and its left edge, or its right edge
  // where the screen would cut the menu off.
  const int pointerX = icon->x + icon->width / 2, pointerY = icon->y + icon->height / 2;
  EXPECT_NEAR(menu->y, pointerY, 2);
  EXPECT_TRUE(std::abs(menu->x - pointerX) <= 2 || std::abs(menu->x + menu->width - pointerX) <= 2)
      << "menu at x " << menu->x << ", pointer at " << pointerX;
  const auto shot = waitForPicture("menu", [&](const Screenshot& s) {
    return s.count(*menu, isBright) > 10;  // the "Exit" label
  });
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->count(*menu, isDark) > menu->width * menu->height / 2);

  click({300, 500});
  EXPECT_TRUE(waitUntil([&] { return findWindows("^Norvex menu$", true).empty(); }));

  ASSERT_TRUE(openTrayMenu(*icon));
  pressKey("Escape");
  EXPECT_TRUE(waitUntil([&] { return findWindows("^Norvex menu$", true).empty(); }));

  // A menu again: the tray thread has finished with both dismissals and has
  // handed over anything they asked of the GUI thread, which then caught up.
  ASSERT_TRUE(openTrayMenu(*icon));
  ASSERT_TRUE(guiThreadCaughtUp(window_));
  EXPECT_TRUE(norvex_->running());
  EXPECT_FALSE(isViewable(window_)) << "a dismissed menu brought the panel back";
  pressKey("Escape");
  EXPECT_TRUE(waitUntil([&] { return findWindows("^Norvex menu$", true).empty(); }));
  const auto after = Screenshot::take();
  ASSERT_TRUE(after);
  EXPECT_TRUE(trayIcon(*after, desktop_->trayArea())) << "the icon left the tray";
}

TEST_F(NorvexOnDesktop, TrayThatStartsLaterTakesTheNextMinimise) {
  ASSERT_NO_FATAL_FAILURE(start(/*withTray=*/false));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  click(centreOf(placedIn(kMinimizeButton, *window)));
  ASSERT_TRUE(waitUntil([&] { return !isViewable(window_); }));
  xdotool({"windowactivate", window_});
  ASSERT_TRUE(waitUntil([&] { return isViewable(window_); }));

  desktop_->startTray();
  ASSERT_TRUE(waitUntil(trayHostPresent));
  const auto icon = minimizeToTray(*window);
  ASSERT_TRUE(icon) << "no icon in the late tray";
  click(centreOf(*icon));
  EXPECT_TRUE(waitUntil([&] { return isViewable(window_); }));
}

TEST_F(NorvexOnDesktop, WindowManagerIconifyIsUndone) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  // The undo may come faster than any poll, so record every WM_STATE change.
  const std::string stateLog = artifacts_ + "/wm_state.log";
  ChildProcess spy({"xprop", "-spy", "-id", window_, "WM_STATE"}, {.logPath = stateLog});
  ASSERT_TRUE(waitUntil([&] { return windowStates(stateLog).size() >= 1; }));

  const std::size_t statesBefore = windowStates(stateLog).size();
  xdotool({"windowminimize", window_});
  // xprop reads the property after each change; an undo quicker than that read
  // shows as a change that reads Normal, so any change after the iconify counts.
  EXPECT_TRUE(waitUntil([&] {
    const auto states = windowStates(stateLog);
    return states.size() > statesBefore && states.back() == "Normal" && isViewable(window_);
  })) << "states seen: "
      << readTextFile(stateLog);
  const auto shot =
      waitForPicture("after-iconify", [&](const Screenshot& s) { return panelDrawn(s, *window); });
  EXPECT_TRUE(shot);
  EXPECT_EQ(shot ? shot->count(desktop_->trayArea().value(), isGreen) : -1, 0)
      << "no tray for this";
}

// Said at the start, before anything has run: no Insert is needed to learn it.
TEST_F(NorvexOnDesktop, WithoutOpenGlTheProgramSaysWhyAndExitsNonZeroAtItsStart) {
  ASSERT_NO_FATAL_FAILURE(start(/*withTray=*/true, {"-extension", "GLX"}));
  EXPECT_EQ(norvex_->waitForExit(), std::optional<int>(kExitNoWindow));
  EXPECT_NE(readTextFile(artifacts_ + "/norvex.log").find("cannot create the window"),
            std::string::npos);
  EXPECT_TRUE(findWindows("^Norvex$", false).empty());
}

}  // namespace
}  // namespace norvex::test
