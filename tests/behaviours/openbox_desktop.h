#pragma once

// The shared behaviours on the X11 test desktop: Xvfb, openbox and trayer's
// XEmbed tray, with the game's stand-in left of where the panel shows. The
// gui layer runs the program it built; the portable layer the one installed
// in a minimal chroot.

#include <optional>
#include <string>
#include <vector>

#include "tests/behaviours/desktop_behaviours.h"
#include "tests/support/child_process.h"
#include "tests/support/recorder_window.h"
#include "tests/support/test_desktop.h"

namespace norvex::test {

class OpenboxDesktop : public DesktopDriver {
 public:
  // program: what starts norvex; artifactsRoot: where each test's folder goes.
  OpenboxDesktop(const std::string& program, const std::string& artifactsRoot);

  std::string artifacts() const override { return artifacts_; }
  std::string failureText() override;
  bool keysReachTheProgram() override;
  std::optional<ShownPanel> openPanelWithInsert() override;
  bool pressToggleKey() override;
  std::optional<ScreenPoint> pointAtGame(const ShownPanel& panel) override;
  std::vector<GameClick> gameClicks() const override;
  bool clickCloseButton(const ShownPanel& panel) override;
  bool minimiseToTray(const ShownPanel& panel) override;
  bool activateTrayIcon() override;
  bool trayShowsTheProgram() override;
  bool chooseExitInTrayMenu() override;
  bool running() override { return norvex_->running(); }
  std::optional<int> waitForExit() override;

 private:
  std::string artifacts_;
  TestDesktop desktop_;
  std::optional<RecorderWindow> game_;
  std::optional<ChildProcess> norvex_;
  std::optional<Rect> icon_;
};

}  // namespace norvex::test
