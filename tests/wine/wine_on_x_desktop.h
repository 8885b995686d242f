#pragma once

// The shared behaviours under Wine on the X test desktop: the game's stand-in
// (a Windows program) on the left, where Wine sees keys while it has the
// focus, and norvex.exe started; Wine's own tray window holds the icon.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/behaviours/desktop_behaviours.h"
#include "tests/support/child_process.h"
#include "tests/wine/wine_desktop.h"

namespace norvex::test {

// The targets sit left and right of the centred panel, below Wine's tray window.
inline constexpr int kLeftTargetX = 10;
inline constexpr int kRightTargetX = 710;
inline constexpr int kTargetY = 300;
inline constexpr const char* kMinecraftTitle = "Minecraft 1.7.10";
inline constexpr unsigned kVkF1 = 0x70;

// The panel's minimise button; the icon's slot in Wine's tray once the
// panel has gone there.
std::optional<Rect> minimiseIntoWineTray(const WineDesktop& wine, const ShownPanel& panel);

class WineOnXDesktop : public DesktopDriver {
 public:
  // Gives the program to start, once the desktop and the game are up: the
  // cross build's, unless told otherwise (an installed copy).
  using ProgramUnderTest = std::function<std::string(WineDesktop&)>;
  // Throws when the game's stand-in does not come up.
  explicit WineOnXDesktop(const ProgramUnderTest& program = {});

  WineDesktop& wine() { return wine_; }

  std::string artifacts() const override { return wine_.artifacts(); }
  std::string failureText() override;
  bool keysReachTheProgram() override;
  std::optional<ShownPanel> openPanelWithInsert() override;
  bool pressToggleKey() override;
  std::optional<ScreenPoint> pointAtGame(const ShownPanel& panel) override;
  std::vector<GameClick> gameClicks() const override;
  bool clickCloseButton(const ShownPanel& panel) override;
  bool minimiseToTray(const ShownPanel& panel) override;
  bool activateTrayIcon() override;
  bool trayShowsTheProgram() override { return wine_.trayIconSlot().has_value(); }
  bool chooseExitInTrayMenu() override;
  bool running() override { return norvex_->running(); }
  std::optional<int> waitForExit() override { return norvex_->waitForExit(30s); }

 private:
  // Declared before the desktop, so ended after it, as Wine's programs end with it.
  std::optional<ChildProcess> norvex_;
  std::optional<TargetWindow> game_;
  WineDesktop wine_;
  std::string panelWindow_;
  std::optional<Rect> icon_;
};

}  // namespace norvex::test
