#include "tests/behaviours/openbox_desktop.h"

#include <stdexcept>

#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/support/text_file.h"
#include "tests/support/wait.h"
#include "tests/support/xembed_tray.h"

namespace norvex::test {

OpenboxDesktop::OpenboxDesktop(const std::string& program, const std::string& artifactsRoot)
    : artifacts_(freshArtifactsFolder(artifactsRoot)),
      desktop_(DesktopOptions{.tray = true,
                              .width = kPanelScreenWidth,
                              .height = kPanelScreenHeight,
                              .logDir = artifacts_}) {
  desktop_.useInThisProcess();
  game_.emplace("Minecraft 1.7.10", Rect{20, 20, 280, 200});
  norvex_.emplace(std::vector<std::string>{program},
                  ProcessOptions{.logPath = artifacts_ + "/norvex.log"});
  // The program docks its icon only where a tray is up when it minimises.
  if (!waitUntil(trayHostPresent)) throw std::runtime_error("the tray did not start");
}

std::string OpenboxDesktop::failureText() {
  return "norvex's threads: " + joined(threadNames(norvex_->pid())) + "norvex said:\n" +
         readTextFile(artifacts_ + "/norvex.log");
}

bool OpenboxDesktop::keysReachTheProgram() {
  return waitUntil([&] { return keyboardHookListens(norvex_->pid()); });
}

std::optional<ShownPanel> OpenboxDesktop::openPanelWithInsert() {
  std::string whyNot;
  auto panel = norvex::test::openPanelWithInsert(norvex_->pid(), kPatience, whyNot);
  if (!panel) ADD_FAILURE() << whyNot;
  return panel;
}

bool OpenboxDesktop::pressToggleKey() {
  pressKey("g");
  return true;
}

// The panel takes the focus as it comes up, which on a busy machine may be
// after the game was activated: the game is activated once the panel has the
// focus, so that it stays in front.
std::optional<ScreenPoint> OpenboxDesktop::pointAtGame(const ShownPanel&) {
  if (!waitUntil([&] { return hasActiveWindow(norvex_->pid()); })) {
    ADD_FAILURE() << "the panel never took the focus";
    return std::nullopt;
  }
  activateWindow(game_->handle());
  moveMouseTo(game_->centre());
  return game_->centre();
}

std::vector<GameClick> OpenboxDesktop::gameClicks() const {
  std::vector<GameClick> clicks;
  for (const ButtonEvent& event : game_->syntheticEvents())
    clicks.push_back({event.button, event.press, event.onScreen});
  return clicks;
}

bool OpenboxDesktop::clickCloseButton(const ShownPanel& panel) {
  click(centreOf(placedIn(kCloseButton, panel.rect)));
  return true;
}

bool OpenboxDesktop::minimiseToTray(const ShownPanel& panel) {
  icon_ =
      minimiseIntoTray(panel.window, panel.rect, desktop_.trayArea(), artifacts_ + "/in-tray.png");
  return icon_.has_value();
}

bool OpenboxDesktop::activateTrayIcon() {
  if (!icon_) return false;
  click(centreOf(*icon_));
  return true;
}

// Any of the icon's green in the tray.
bool OpenboxDesktop::trayShowsTheProgram() {
  const auto shot = Screenshot::take();
  return !shot || shot->count(desktop_.trayArea().value(), isGreen) > 0;
}

bool OpenboxDesktop::chooseExitInTrayMenu() {
  const auto menu = icon_ ? openTrayMenu(*icon_) : std::nullopt;
  if (!menu) {
    ADD_FAILURE() << "no tray menu";
    return false;
  }
  // Its one entry, "Exit", once drawn.
  if (!waitForScreenshot([&](const Screenshot& s) { return s.count(*menu, isBright) > 10; },
                         artifacts_ + "/menu.png")) {
    ADD_FAILURE() << "the tray menu was not drawn";
    return false;
  }
  click(centreOf(*menu));
  return true;
}

std::optional<int> OpenboxDesktop::waitForExit() {
  return norvex_->waitForExit(20s);
}

}  // namespace norvex::test
