#pragma once

// The shared behaviours in a Wayland session: Weston with Xwayland, the
// game's stand-in on Xwayland, a bar's StatusNotifierWatcher on the session
// bus (sway's, waybar's and Hyprland's bars show StatusNotifierItems only)
// and norvex started in the session. NORVEX_PROGRAM_UNDER_TEST, when set,
// names another build of the program to start.

#include <optional>
#include <string>
#include <vector>

#include "tests/behaviours/desktop_behaviours.h"
#include "tests/support/child_process.h"
#include "tests/support/status_notifier.h"
#include "tests/wayland/session_fixture.h"

namespace norvex::test {

class WestonDesktop : public DesktopDriver, public WaylandSession {
 public:
  WestonDesktop();
  ~WestonDesktop() override;

  ChildProcess& norvex() { return *norvex_; }
  StandInWatcher& bar() { return *bar_; }
  StatusNotifierClient& client() { return *client_; }

  std::string artifacts() const override { return artifacts_; }
  std::string failureText() override;
  bool keysReachTheProgram() override;
  std::optional<ShownPanel> openPanelWithInsert() override;
  bool pressToggleKey() override;
  std::optional<ScreenPoint> pointAtGame(const ShownPanel& panel) override;
  std::vector<GameClick> gameClicks() const override;
  bool placesWindowsWhereAsked() const override { return false; }
  // Where Weston placed it reaches Xwayland a moment later.
  std::optional<Rect> panelPlace(const ShownPanel& panel) override {
    return steadyPlace([&] { return windowRect(panel.window).value_or(Rect{}); });
  }
  bool clickCloseButton(const ShownPanel& panel) override;
  bool minimiseToTray(const ShownPanel& panel) override;
  bool activateTrayIcon() override;
  bool trayShowsTheProgram() override { return bar_->items().size() == 1; }
  bool chooseExitInTrayMenu() override;
  bool running() override { return norvex_->running(); }
  std::optional<int> waitForExit() override { return norvex_->waitForExit(kPatience); }

  // One click on a part of the panel (see the definition for Weston's ways).
  bool clickPanelPart(const ShownPanel& panel, const Rect& part);
  void saveScreen(const std::string& name);

 private:
  std::optional<StandInWatcher> bar_;
  std::optional<StatusNotifierClient> client_;
  std::optional<ChildProcess> norvex_;
};

}  // namespace norvex::test
