// The real program on a test desktop: the Insert gate, the panel's picture,
// clicks, the drag strip, the tray icon and its menu, and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/gui/e2e/test_desktop.h"
#include "tests/gui/e2e/tray_selection.h"
#include "ui/main_window.h"

namespace norvex::e2e {
namespace {

// Panel geometry, relative to the window's top-left corner (365 x 380).
constexpr int kWindowWidth = 365;
constexpr int kWindowHeight = 380;
constexpr Rect kTitleBarLeft{4, 3, 96, 17};        // left of the centred title
constexpr Rect kStatusText{6, 26, 60, 24};         // "Off" / "On"
constexpr Rect kBlockhitBox{74, 110, 22, 22};      // the "Blockhit" checkbox
constexpr Rect kBelowBlockhit{140, 145, 200, 16};  // where "Blockhit Chance" appears
constexpr int kMinimizeX = kWindowWidth - 36, kCloseX = kWindowWidth - 11, kButtonY = 11;

bool near(Rgb c, int level, int tolerance = 4) {
  return std::abs(c.r - level) <= tolerance && std::abs(c.g - level) <= tolerance &&
         std::abs(c.b - level) <= tolerance;
}
bool isGreen(Rgb c) {
  return c.g > 150 && c.r < 90 && c.b < 90;
}
bool isLightGrey(Rgb c) {
  return c.r > 150 && std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12;
}
bool isBright(Rgb c) {
  return c.r > 150 && c.g > 150 && c.b > 150;
}
bool isDark(Rgb c) {
  return c.r < 80 && c.g < 80 && c.b < 80;
}

Rect offset(const Rect& r, const Rect& window) {
  return {window.x + r.x, window.y + r.y, r.width, r.height};
}

// The "window state:" values that `xprop -spy WM_STATE` logged, in order.
std::vector<std::string> windowStates(const std::string& logPath) {
  std::istringstream lines(capture("cat " + shellQuote(logPath)));
  std::vector<std::string> states;
  const std::string marker = "window state: ";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(marker);
    if (at != std::string::npos) states.push_back(line.substr(at + marker.size()));
  }
  return states;
}

std::string hexWindowId(const std::string& decimal) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", std::stoul(decimal));
  return text;
}

std::string currentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

class NorvexOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    artifacts_ = std::string(NORVEX_E2E_ARTIFACTS) + "/" + currentTestName();
    std::filesystem::remove_all(artifacts_);
    std::filesystem::create_directories(artifacts_);
  }

  void TearDown() override {
    norvex_.reset();
    desktop_.reset();
  }

  void start(bool withTray = true, const std::vector<std::string>& serverArgs = {}) {
    desktop_.emplace(artifacts_, withTray, serverArgs);
    ASSERT_TRUE(desktop_->ready()) << "no test desktop; logs in " << artifacts_;
    // The program docks its icon only where a tray is up when it minimises.
    if (withTray) {
      ASSERT_TRUE(waitUntil(trayHostPresent)) << "the tray did not start";
    }
    norvex_.emplace(std::vector<std::string>{NORVEX_BINARY}, artifacts_ + "/norvex.log");
    ASSERT_TRUE(norvex_->started());
  }

  std::optional<std::string> mainWindow(bool onlyVisible = true) {
    const auto windows = desktop_->findWindows("^Norvex$", onlyVisible);
    if (windows.empty()) return std::nullopt;
    return windows.front();
  }

  // The window once it shows after Insert, and drawn: its on-screen rectangle.
  std::optional<Rect> openWindow() {
    const auto shown = desktop_->pressUntilWindowShows("Insert", "^Norvex$");
    if (!shown) return std::nullopt;
    window_ = *shown;
    // Drawn once the first frame is on screen: the title bar is near-black.
    std::optional<Rect> rect;
    const bool drawn = waitUntil([&] {
      rect = desktop_->geometry(window_);
      const auto shot = Screenshot::take();
      return rect && shot && shot->count(offset(kTitleBarLeft, *rect), [](Rgb c) {
        return near(c, 13);
      }) > kTitleBarLeft.width * kTitleBarLeft.height * 9 / 10;
    });
    return drawn ? rect : std::nullopt;
  }

  // Screenshots until one satisfies the condition; it (or the last one) is saved.
  std::optional<Screenshot> waitForPicture(const std::string& name,
                                           const std::function<bool(const Screenshot&)>& ok,
                                           std::chrono::milliseconds timeout = 20s) {
    std::optional<Screenshot> last;
    const bool seen = waitUntil(
        [&] {
          last = Screenshot::take();
          return last && ok(*last);
        },
        timeout, 200ms);
    if (last) last->save(artifacts_ + "/" + name + ".png");
    return seen ? last : std::nullopt;
  }

  // The tray icon: the dark square in the light tray.
  static std::optional<Rect> trayIcon(const Screenshot& shot) {
    const auto icon = shot.boundsOf(TestDesktop::kTrayArea, isDark);
    if (!icon || icon->width < 8 || icon->height < 8) return std::nullopt;
    if (shot.count(*icon, isGreen) == 0) return std::nullopt;
    return icon;
  }

  std::optional<Rect> minimizeToTray(const Rect& window) {
    desktop_->click(window.x + kMinimizeX, window.y + kButtonY);
    if (!waitUntil([&] { return !desktop_->isViewable(window_); })) return std::nullopt;
    std::optional<Rect> icon;
    waitForPicture("in-tray",
                   [&](const Screenshot& shot) { return (icon = trayIcon(shot)).has_value(); });
    return icon;
  }

  std::optional<Rect> openTrayMenu(const Rect& icon) {
    desktop_->click(icon.x + icon.width / 2, icon.y + icon.height / 2, 3);
    std::optional<Rect> menu;
    waitUntil([&] {
      const auto menus = desktop_->findWindows("^Norvex menu$", true);
      if (!menus.empty()) menu = desktop_->geometry(menus.front());
      return menu.has_value();
    });
    return menu;
  }

  std::string artifacts_;
  std::optional<TestDesktop> desktop_;
  std::optional<ChildProcess> norvex_;
  std::string window_;
};

TEST_F(NorvexOnDesktop, WindowAppearsOnlyAfterInsertCentredWithDarkTitleBarAndIcon) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A negative can only be watched for a while: two seconds without a window.
  EXPECT_FALSE(waitUntil([&] { return mainWindow(false).has_value(); }, 2s));
  ASSERT_TRUE(norvex_->running());

  const auto window = openWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, kWindowWidth);
  EXPECT_EQ(window->height, kWindowHeight);
  EXPECT_EQ(window->x, (TestDesktop::kWidth - kWindowWidth) / 2);
  EXPECT_EQ(window->y, (TestDesktop::kHeight - kWindowHeight) / 2);

  const auto shot = waitForPicture("panel", [&](const Screenshot& s) {
    return s.count(offset(kStatusText, *window), isLightGrey) > 20;
  });
  ASSERT_TRUE(shot) << "no \"Off\" in the panel";
  EXPECT_EQ(shot->count(offset(kStatusText, *window), isGreen), 0);
  // The title is centred: bright text in the middle of the bar, none at its left.
  EXPECT_GT(shot->count({window->x + 120, window->y + 3, 125, 18}, isBright), 30);
  EXPECT_EQ(shot->count(offset(kTitleBarLeft, *window), isBright), 0);

  // The generated icon set reaches the window manager.
  const std::string icons = capture("xprop -id " + window_ + " _NET_WM_ICON");
  for (const int size : {16, 32, 48, 64, 128}) {
    const std::string heading =
        "Icon (" + std::to_string(size) + " x " + std::to_string(size) + ")";
    EXPECT_NE(icons.find(heading), std::string::npos) << heading << " missing";
  }
}

TEST_F(NorvexOnDesktop, ToggleKeyTurnsOffIntoGreenOn) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  const Rect status = offset(kStatusText, *window);
  ASSERT_TRUE(waitForPicture("off", [&](const Screenshot& s) {
    return s.count(status, isLightGrey) > 20 && s.count(status, isGreen) == 0;
  }));

  desktop_->key("g");
  const auto on =
      waitForPicture("on", [&](const Screenshot& s) { return s.count(status, isGreen) > 20; });
  ASSERT_TRUE(on) << "the status did not turn green";
  EXPECT_EQ(on->count(status, isLightGrey), 0);

  desktop_->key("g");
  EXPECT_TRUE(waitForPicture("off-again", [&](const Screenshot& s) {
    return s.count(status, isGreen) == 0 && s.count(status, isLightGrey) > 20;
  }));
}

TEST_F(NorvexOnDesktop, ClickOnBlockhitTicksItAndShowsItsRows) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  const Rect box = offset(kBlockhitBox, *window);
  const Rect below = offset(kBelowBlockhit, *window);
  const auto tick = [](Rgb c) { return near(c, 56, 6); };  // the dark tick mark
  const auto before = waitForPicture("before", [&](const Screenshot& s) {
    return s.count(offset(kStatusText, *window), isLightGrey) > 20;
  });
  ASSERT_TRUE(before);
  ASSERT_EQ(before->count(below, isBright), 0);
  ASSERT_EQ(before->count(box, tick), 0);

  desktop_->click(box.x + box.width / 2, box.y + box.height / 2);
  desktop_->moveMouse(window->x + 200, window->y + 360);  // off the widgets
  const auto after = waitForPicture("after", [&](const Screenshot& s) {
    return s.count(below, isBright) > 10;  // "25 %" on the new slider
  });
  ASSERT_TRUE(after) << "no \"Blockhit Chance\" row after the click";
  EXPECT_GT(after->count(box, tick), 5);

  desktop_->click(box.x + box.width / 2, box.y + box.height / 2);
  desktop_->moveMouse(window->x + 200, window->y + 360);
  EXPECT_TRUE(waitForPicture("off-again", [&](const Screenshot& s) {
    return s.count(below, isBright) == 0 && s.count(box, tick) == 0;
  }));
}

TEST_F(NorvexOnDesktop, TopStripDragsTheWindowButNotItsRightEnd) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);

  desktop_->drag(window->x + 10, window->y + 10, window->x + 110, window->y + 70);
  std::optional<Rect> moved;
  EXPECT_TRUE(waitUntil([&] {
    moved = desktop_->geometry(window_);
    return moved && std::abs(moved->x - (window->x + 100)) <= 2 &&
           std::abs(moved->y - (window->y + 60)) <= 2;
  })) << "the window did not follow the pointer";
  ASSERT_TRUE(moved);

  // The window manager took the button's release; the first click after the
  // drag must still reach the panel.
  desktop_->click(moved->x + kBlockhitBox.x + 11, moved->y + kBlockhitBox.y + 11);
  EXPECT_TRUE(waitForPicture("clicked-after-drag", [&](const Screenshot& s) {
    return s.count(offset(kBelowBlockhit, *moved), isBright) > 10;
  }));

  // The right-most 50 pixels of the strip belong to the panel's buttons, and
  // below the strip is the panel: no drag from there.
  desktop_->drag(moved->x + kWindowWidth - 49, moved->y + 10, moved->x + kWindowWidth + 51,
                 moved->y + 70);
  desktop_->drag(moved->x + 10, moved->y + 35, moved->x + 110, moved->y + 95);
  EXPECT_FALSE(waitUntil(
      [&] {
        const auto now = desktop_->geometry(window_);
        return now && (now->x != moved->x || now->y != moved->y);
      },
      2s));
}

TEST_F(NorvexOnDesktop, MinimiseDocksIconAndLeftClickBringsTheWindowBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);

  const auto icon = minimizeToTray(*window);
  ASSERT_TRUE(icon) << "no tray icon";
  EXPECT_FALSE(desktop_->isViewable(window_));

  desktop_->click(icon->x + icon->width / 2, icon->y + icon->height / 2);
  ASSERT_TRUE(waitUntil([&] { return desktop_->isViewable(window_); })) << "window not back";
  const auto back = desktop_->geometry(window_);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, window->x);
  EXPECT_EQ(back->y, window->y);
  EXPECT_TRUE(waitUntil([&] {
    return capture("xprop -root _NET_ACTIVE_WINDOW").find(hexWindowId(window_)) !=
           std::string::npos;
  })) << "the window was not activated";
  EXPECT_TRUE(waitForPicture("icon-gone", [&](const Screenshot& s) {
    return s.count(TestDesktop::kTrayArea, isGreen) == 0;
  }));
  EXPECT_TRUE(norvex_->running());
}

TEST_F(NorvexOnDesktop, TrayMenuExitEndsTheProgramWithCodeZero) {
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

  desktop_->click(menu->x + menu->width / 2, menu->y + menu->height / 2);
  EXPECT_EQ(norvex_->waitForExit(20s), std::optional<int>(0));
  EXPECT_TRUE(waitForPicture("after-exit", [&](const Screenshot& s) {
    return s.count(TestDesktop::kTrayArea, isGreen) == 0;
  }));
}

TEST_F(NorvexOnDesktop, TrayMenuClosesOnClickElsewhereOrEscape) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  const auto icon = minimizeToTray(*window);
  ASSERT_TRUE(icon);

  ASSERT_TRUE(openTrayMenu(*icon));
  desktop_->click(300, 500);
  EXPECT_TRUE(waitUntil([&] { return desktop_->findWindows("^Norvex menu$", true).empty(); }));

  ASSERT_TRUE(openTrayMenu(*icon));
  desktop_->key("Escape");
  EXPECT_TRUE(waitUntil([&] { return desktop_->findWindows("^Norvex menu$", true).empty(); }));

  EXPECT_TRUE(norvex_->running());
  EXPECT_FALSE(desktop_->isViewable(window_));
  const auto shot = Screenshot::take();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(trayIcon(*shot)) << "the icon left the tray";
}

TEST_F(NorvexOnDesktop, TrayThatStartsLaterTakesTheNextMinimise) {
  ASSERT_NO_FATAL_FAILURE(start(/*withTray=*/false));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  desktop_->click(window->x + kMinimizeX, window->y + kButtonY);
  ASSERT_TRUE(waitUntil([&] { return !desktop_->isViewable(window_); }));
  capture("xdotool windowactivate " + window_);
  ASSERT_TRUE(waitUntil([&] { return desktop_->isViewable(window_); }));

  desktop_->startTray();
  ASSERT_TRUE(waitUntil(trayHostPresent));
  const auto icon = minimizeToTray(*window);
  ASSERT_TRUE(icon) << "no icon in the late tray";
  desktop_->click(icon->x + icon->width / 2, icon->y + icon->height / 2);
  EXPECT_TRUE(waitUntil([&] { return desktop_->isViewable(window_); }));
}

TEST_F(NorvexOnDesktop, CloseButtonEndsTheProgramWithCodeZero) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  desktop_->click(window->x + kCloseX, window->y + kButtonY);
  EXPECT_EQ(norvex_->waitForExit(20s), std::optional<int>(0));
}

TEST_F(NorvexOnDesktop, WindowManagerIconifyIsUndone) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto window = openWindow();
  ASSERT_TRUE(window);
  // The undo may come faster than any poll, so record every WM_STATE change.
  const std::string stateLog = artifacts_ + "/wm_state.log";
  ChildProcess spy({"xprop", "-spy", "-id", window_, "WM_STATE"}, stateLog);
  ASSERT_TRUE(waitUntil([&] { return windowStates(stateLog).size() >= 1; }));

  const std::size_t statesBefore = windowStates(stateLog).size();
  capture("xdotool windowminimize " + window_);
  // xprop reads the property after each change; an undo quicker than that read
  // shows as a change that reads Normal, so any change after the iconify counts.
  EXPECT_TRUE(waitUntil([&] {
    const auto states = windowStates(stateLog);
    return states.size() > statesBefore && states.back() == "Normal" &&
           desktop_->isViewable(window_);
  })) << "states seen: "
      << capture("cat " + shellQuote(stateLog));
  const auto shot = waitForPicture("after-iconify", [&](const Screenshot& s) {
    return s.count(offset(kTitleBarLeft, *window), [](Rgb c) { return near(c, 13); }) >
           kTitleBarLeft.width * kTitleBarLeft.height * 9 / 10;
  });
  EXPECT_TRUE(shot);
  EXPECT_EQ(shot ? shot->count(TestDesktop::kTrayArea, isGreen) : -1, 0) << "no tray for this";
}

TEST_F(NorvexOnDesktop, WithoutOpenGlTheProgramSaysWhyAndExitsNonZero) {
  ASSERT_NO_FATAL_FAILURE(start(/*withTray=*/true, {"-extension", "GLX"}));
  std::optional<int> exitCode;
  EXPECT_TRUE(waitUntil(
      [&] {
        desktop_->key("Insert");
        exitCode = norvex_->waitForExit(1s);
        return exitCode.has_value();
      },
      30s, 0ms));
  EXPECT_EQ(exitCode, std::optional<int>(kExitNoWindow));
  EXPECT_NE(
      capture("cat " + shellQuote(artifacts_ + "/norvex.log")).find("cannot create the window"),
      std::string::npos);
  EXPECT_TRUE(desktop_->findWindows("^Norvex$", false).empty());
}

}  // namespace
}  // namespace norvex::e2e
