#include "tests/wine/wine_on_x_desktop.h"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/text_file.h"
#include "tests/support/wait.h"

namespace norvex::test {

std::optional<Rect> minimiseIntoWineTray(const WineDesktop& wine, const ShownPanel& panel) {
  click(centreOf(placedIn(kMinimizeButton, panel.rect)));
  if (!waitUntil([&] { return !isViewable(panel.window); })) return std::nullopt;
  std::optional<Rect> icon;
  waitUntil([&] { return (icon = wine.trayIconSlot()).has_value(); });
  return icon;
}

WineOnXDesktop::WineOnXDesktop(const ProgramUnderTest& program)
    : wine_(freshArtifactsFolder(NORVEX_WINE_ARTIFACTS)) {
  auto game = wine_.startTarget(kMinecraftTitle, kLeftTargetX, kTargetY);
  if (!game) throw std::runtime_error("the game's stand-in did not come up");
  game_.emplace(std::move(*game));
  const std::string path = program ? program(wine_) : windowsProgram("app/norvex.exe");
  if (path.empty()) throw std::runtime_error("no program to start");
  norvex_.emplace(wine_.run(path, {}, "norvex.log"));
}

std::string WineOnXDesktop::failureText() {
  return "norvex's output:\n" + readTextFile(wine_.artifacts() + "/norvex.log");
}

// Until it is pressed, Insert is the program's hotkey, claimed once the
// keyboard hook is installed. Keys other than Insert, typed into the game,
// reach it through the hook, which sees them first: once the last one is
// there, the hook has seen them all.
bool WineOnXDesktop::keysReachTheProgram() {
  if (!wine_.insertHeldByNorvex() || !wine_.activate(*game_)) return false;
  const int before = game_->keyDowns(kVkF1);
  for (const char* key : {"a", "space", "Escape", "Return", "Delete", "F1"}) pressKey(key);
  return waitUntil([&] { return game_->keyDowns(kVkF1) > before; });
}

std::optional<ShownPanel> WineOnXDesktop::openPanelWithInsert() {
  auto panel = wine_.openPanel(*game_, *norvex_, "norvex.log");
  if (panel) panelWindow_ = panel->window;
  return panel;
}

// Wine sees a key only while one of its windows has the X focus.
bool WineOnXDesktop::pressToggleKey() {
  if (!wine_.activate(*game_)) return false;
  pressKey("g");
  return true;
}

std::optional<ScreenPoint> WineOnXDesktop::pointAtGame(const ShownPanel&) {
  if (!wine_.activate(*game_)) {
    ADD_FAILURE() << "the game did not become the active window";
    return std::nullopt;
  }
  wine_.pointAt(*game_);
  // Wine must see the pointer arrive before the button goes down.
  std::this_thread::sleep_for(150ms);
  return pointerPosition();
}

// The messages the clicker sent, placed on the screen from their client coordinates.
std::vector<GameClick> WineOnXDesktop::gameClicks() const {
  const std::optional<ScreenPoint> origin = game_->clientOrigin();
  std::vector<GameClick> clicks;
  for (const ButtonMessage& m : game_->sentMessages()) {
    const unsigned button = m.name.starts_with("WM_L") ? 1 : m.name.starts_with("WM_R") ? 3 : 0;
    const int x = std::int16_t(m.lParam & 0xFFFF), y = std::int16_t((m.lParam >> 16) & 0xFFFF);
    const ScreenPoint onScreen =
        origin ? ScreenPoint{origin->x + x, origin->y + y} : ScreenPoint{-1, -1};
    clicks.push_back({button, m.name.ends_with("DOWN"), onScreen});
  }
  return clicks;
}

bool WineOnXDesktop::clickCloseButton(const ShownPanel& panel) {
  click(centreOf(placedIn(kCloseButton, panel.rect)));
  return true;
}

bool WineOnXDesktop::minimiseToTray(const ShownPanel& panel) {
  icon_ = minimiseIntoWineTray(wine_, panel);
  return icon_.has_value();
}

bool WineOnXDesktop::activateTrayIcon() {
  if (!icon_) return false;
  click(centreOf(*icon_));
  return true;
}

// The menu is an unnamed pop-up of the program.
bool WineOnXDesktop::chooseExitInTrayMenu() {
  if (!icon_) return false;
  click(centreOf(*icon_), 3);
  std::optional<Rect> menu;
  if (!waitUntil([&] {
        std::istringstream ids(
            runProgram({"xdotool", "search", "--onlyvisible", "--class", "^norvex\\.exe$"}).out);
        for (std::string id; std::getline(ids, id);)
          if (id != panelWindow_ && (menu = windowRect(id))) return true;
        return false;
      })) {
    ADD_FAILURE() << "no tray menu";
    return false;
  }
  click(centreOf(*menu));
  return true;
}

}  // namespace norvex::test
