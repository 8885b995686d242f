#include "tests/wayland/weston_desktop.h"

#include <cstdlib>

#include "tests/support/screenshot.h"

namespace norvex::test {
namespace {

// Another build (the one CI made elsewhere) may stand in for this one's.
std::string programUnderTest() {
  const char* other = std::getenv("NORVEX_PROGRAM_UNDER_TEST");
  return other && *other ? other : NORVEX_PROGRAM;
}

}  // namespace

WestonDesktop::WestonDesktop() {
  startSession();
  // The window's tray starts with the window: the bar is there before it.
  bar_.emplace(desktop_->busAddress());
  client_.emplace(desktop_->busAddress());
  norvex_.emplace(std::vector<std::string>{programUnderTest()}, desktop_->processOptions());
  // Keys reach X programs only while an X window has Weston's keyboard focus.
  focus(game_->handle());
}

WestonDesktop::~WestonDesktop() {
  norvex_.reset();
  client_.reset();
  bar_.reset();
  endSession();
}

// What a failure message needs: what norvex said and runs, and who has the focus.
std::string WestonDesktop::failureText() {
  const std::string active = runProgram({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
  return "norvex's threads: " + ::testing::PrintToString(threadNames(norvex_->pid())) +
         "\nits windows, shown or not: " +
         ::testing::PrintToString(findWindows("^Norvex$", false)) +
         "\nthe game: " + windowId(game_->handle()) + "\n" + active + "norvex's errors:\n" +
         joined(norvex_->stderrLines());
}

bool WestonDesktop::keysReachTheProgram() {
  return waitUntil([&] { return keyboardHookListens(norvex_->pid()); });
}

std::optional<ShownPanel> WestonDesktop::openPanelWithInsert() {
  std::string whyNot;
  auto panel = norvex::test::openPanelWithInsert(norvex_->pid(), kPatience, whyNot);
  if (!panel) ADD_FAILURE() << whyNot;
  saveScreen(panel ? "panel" : "no-panel");
  return panel;
}

bool WestonDesktop::pressToggleKey() {
  pressKey("g");
  return true;
}

std::optional<ScreenPoint> WestonDesktop::pointAtGame(const ShownPanel& panel) {
  focus(game_->handle(), panel.rect);
  if (::testing::Test::HasFatalFailure()) return std::nullopt;
  const ScreenPoint over = centreOf(placeOf(game_->handle()));
  if (!pointTo(over)) return std::nullopt;
  return over;
}

std::vector<GameClick> WestonDesktop::gameClicks() const {
  std::vector<GameClick> clicks;
  for (const ButtonEvent& event : game_->syntheticEvents())
    clicks.push_back({event.button, event.press, event.onScreen});
  return clicks;
}

bool WestonDesktop::clickCloseButton(const ShownPanel& panel) {
  return clickPanelPart(panel, kCloseButton);
}

bool WestonDesktop::minimiseToTray(const ShownPanel& panel) {
  if (!waitUntil([&] { return bar_->hostAnswersTaken() > 0; })) {
    ADD_FAILURE() << "norvex never asked the bar's watcher whether a host is there, or never"
                  << " took the answer";
    return false;
  }
  if (!clickPanelPart(panel, kMinimizeButton)) return false;
  if (!waitUntil([&] { return bar_->items().size() == 1; })) {
    ADD_FAILURE() << "no item registered";
    return false;
  }
  return waitUntil([&] { return !isViewable(panel.window); });
}

bool WestonDesktop::activateTrayIcon() {
  const std::vector<std::string> items = bar_->items();
  if (items.size() != 1) {
    ADD_FAILURE() << items.size() << " items in the bar";
    return false;
  }
  std::string why;
  const bool activated = client_->activate(items.front(), why);
  if (!activated) ADD_FAILURE() << why;
  return activated;
}

bool WestonDesktop::chooseExitInTrayMenu() {
  const std::vector<std::string> items = bar_->items();
  if (items.size() != 1) {
    ADD_FAILURE() << items.size() << " items in the bar";
    return false;
  }
  std::string why;
  const auto view = client_->readItem(items.front(), why);
  const auto entries = view ? client_->menuEntries(items.front(), view->menu, why) : std::nullopt;
  if (!entries || entries->size() != 1) {
    ADD_FAILURE() << "not the one entry in the item's menu: " << why;
    return false;
  }
  const bool clicked = client_->clickMenuEntry(items.front(), view->menu, entries->front().id, why);
  if (!clicked) ADD_FAILURE() << why;
  return clicked;
}

// One click on a part of the panel. Weston 14 shows a new X window on top
// without raising it in X's own stacking, so X would give a click where the
// game's window overlaps it to the game: a click on the panel's part
// outside the game raises it. Where Weston has the window may reach
// Xwayland late: the click waits until the place holds still, then goes
// once to the part.
bool WestonDesktop::clickPanelPart(const ShownPanel& panel, const Rect& part) {
  focus(WindowHandle{std::stoull(panel.window)}, placeOf(game_->handle()));
  if (::testing::Test::HasFatalFailure()) return false;
  const Rect rect = steadyPlace([&] { return windowRect(panel.window).value_or(panel.rect); });
  return clickAt(centreOf(placedIn(part, rect)));
}

void WestonDesktop::saveScreen(const std::string& name) {
  if (const auto shot = Screenshot::take()) shot->save(artifacts_ + "/" + name + ".png");
}
}  // namespace norvex::test
