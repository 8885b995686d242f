#pragma once

// What norvex does the same on every desktop it runs on, written once: hidden
// until the first Insert, the toggle key, clicks on the game while the left
// button is held, the tray and the way back from it, and the two ways out
// (the close button, the tray menu's "Exit"). Each desktop's layer gives a
// DesktopDriver that does the user's steps there and instantiates the list
// with it:
//
//   INSTANTIATE_TEST_SUITE_P(Wayland, DesktopBehaviours,
//                            ::testing::Values(DesktopUnderTest{
//                                "weston", [] { return std::make_unique<WestonDesktop>(); }}),
//                            desktopName);
//
// The layer's CMake target links norvex_desktop_behaviours. The X11 test
// desktop's driver, OpenboxDesktop, is shared (norvex_openbox_desktop): the
// gui layer runs the program it built there, the portable layer the installed one.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"

namespace norvex::test {

// A synthetic button event the game's stand-in received, where the pointer was on the screen.
struct GameClick {
  unsigned button = 0;  // 1 left, 3 right
  bool press = false;
  ScreenPoint onScreen;
};

// A desktop with the game's stand-in and norvex just started on it, hidden.
// Everything ends with the driver. Steps that can fail return false (or
// nothing) and may add a failure that says what was seen.
class DesktopDriver {
 public:
  virtual ~DesktopDriver() = default;

  // Where the test keeps its screenshots and logs.
  virtual std::string artifacts() const = 0;
  // What norvex said and what is on the desktop, for a failure message.
  virtual std::string failureText() = 0;

  // Until a key pressed from now on reaches norvex: the proof that Insert
  // would have been seen, before a watch for a window that must not come.
  virtual bool keysReachTheProgram() = 0;
  // One Insert, as a user presses it; the panel once shown and drawn.
  virtual std::optional<ShownPanel> openPanelWithInsert() = 0;
  // The toggle key (G), once, where the desktop lets norvex see it.
  virtual bool pressToggleKey() = 0;
  // Gives the game the focus and puts the pointer over it, for a hold of the
  // left button there; where the pointer is.
  virtual std::optional<ScreenPoint> pointAtGame(const ShownPanel& panel) = 0;
  // Every synthetic button event the game has received so far, in order.
  virtual std::vector<GameClick> gameClicks() const = 0;
  // Whether the window manager puts a window where its program asks: Weston's
  // X window manager takes only the size from a configure request and places
  // a window that maps again itself.
  virtual bool placesWindowsWhereAsked() const { return true; }
  // Where the panel's window is, once the desktop has done placing it.
  virtual std::optional<Rect> panelPlace(const ShownPanel& panel) {
    return windowRect(panel.window);
  }
  // One click on the panel's close button.
  virtual bool clickCloseButton(const ShownPanel& panel) = 0;
  // The panel's minimise button; true once the panel is hidden and the tray shows norvex.
  virtual bool minimiseToTray(const ShownPanel& panel) = 0;
  // A left click on norvex's icon in the tray (or the host's activation of its item).
  virtual bool activateTrayIcon() = 0;
  // The desktop's tray holds norvex's icon (or item) now.
  virtual bool trayShowsTheProgram() = 0;
  // The tray's menu, opened as the desktop opens it, and its "Exit" chosen.
  virtual bool chooseExitInTrayMenu() = 0;
  virtual bool running() = 0;
  // Its exit status once it has ended, waited for as long as the desktop needs.
  virtual std::optional<int> waitForExit() = 0;
};

// One desktop for the list: its name in the tests' names, and how to start
// it (called in each test's set-up; it may throw or add a fatal failure).
struct DesktopUnderTest {
  std::string name;
  std::function<std::unique_ptr<DesktopDriver>()> start;
};

inline void PrintTo(const DesktopUnderTest& desktop, std::ostream* out) {
  *out << desktop.name;
}

inline std::string desktopName(const ::testing::TestParamInfo<DesktopUnderTest>& info) {
  return info.param.name;
}

class DesktopBehaviours : public ::testing::TestWithParam<DesktopUnderTest> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Screenshots until one satisfies ok; it (or the last one) is kept under name.
  std::optional<Screenshot> waitForPicture(const std::string& name,
                                           const std::function<bool(const Screenshot&)>& ok);

  std::unique_ptr<DesktopDriver> driver_;
};

}  // namespace norvex::test
