// norvex in a Wayland session, started as a desktop session starts it
// (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY, DISPLAY naming Xwayland), with
// the tray of a Wayland desktop's bar (a StatusNotifierItem) on the session
// bus. Keys and the pointer come through Weston's seat, as a user's do. The
// behaviours every desktop shares (tests/behaviours/) run here through
// WestonDesktop; besides them, its panel is an X window on Xwayland that stays
// up, and the bar's item brings the panel back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tests/behaviours/desktop_behaviours.h"
#include "tests/support/child_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/status_notifier.h"
#include "tests/wayland/session_fixture.h"

namespace norvex::test {
namespace {

// Another build (the one CI made elsewhere) may stand in for this one's.
std::string programUnderTest() {
  const char* other = std::getenv("NORVEX_PROGRAM_UNDER_TEST");
  return other && *other ? other : NORVEX_PROGRAM;
}

// The session with a bar's watcher on its bus (sway's, waybar's and
// Hyprland's bars show StatusNotifierItems only) and norvex started in it.
class WestonDesktop : public DesktopDriver, public WaylandSession {
 public:
  WestonDesktop() {
    startSession();
    // The window's tray starts with the window: the bar is there before it.
    bar_.emplace(desktop_->busAddress());
    client_.emplace(desktop_->busAddress());
    norvex_.emplace(std::vector<std::string>{programUnderTest()}, desktop_->processOptions());
    // Keys reach X programs only while an X window has Weston's keyboard focus.
    focus(game_->handle());
  }

  ~WestonDesktop() override {
    norvex_.reset();
    client_.reset();
    bar_.reset();
    endSession();
  }

  ChildProcess& norvex() { return *norvex_; }
  StandInWatcher& bar() { return *bar_; }
  StatusNotifierClient& client() { return *client_; }

  std::string artifacts() const override { return artifacts_; }

  // What a failure message needs: what norvex said and runs, and who has the focus.
  std::string failureText() override {
    const std::string active = runProgram({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
    return "norvex's threads: " + ::testing::PrintToString(threadNames(norvex_->pid())) +
           "\nits windows, shown or not: " +
           ::testing::PrintToString(findWindows("^Norvex$", false)) +
           "\nthe game: " + windowId(game_->handle()) + "\n" + active + "norvex's errors:\n" +
           joined(norvex_->stderrLines());
  }

  bool keysReachTheProgram() override {
    return waitUntil([&] { return keyboardHookListens(norvex_->pid()); });
  }

  std::optional<ShownPanel> openPanelWithInsert() override {
    std::string whyNot;
    auto panel = norvex::test::openPanelWithInsert(norvex_->pid(), kPatience, whyNot);
    if (!panel) ADD_FAILURE() << whyNot;
    saveScreen(panel ? "panel" : "no-panel");
    return panel;
  }

  bool pressToggleKey() override {
    pressKey("g");
    return true;
  }

  std::optional<ScreenPoint> pointAtGame(const ShownPanel& panel) override {
    focus(game_->handle(), panel.rect);
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    const ScreenPoint over = centreOf(placeOf(game_->handle()));
    if (!pointTo(over)) return std::nullopt;
    return over;
  }

  std::vector<GameClick> gameClicks() const override {
    std::vector<GameClick> clicks;
    for (const ButtonEvent& event : game_->syntheticEvents())
      clicks.push_back({event.button, event.press, event.onScreen});
    return clicks;
  }

  bool clickCloseButton(const ShownPanel& panel) override {
    return clickPanelPart(panel, kCloseButton);
  }

  bool minimiseToTray(const ShownPanel& panel) override {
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

  bool trayShowsTheProgram() override { return bar_->items().size() == 1; }

  bool chooseExitInTrayMenu() override {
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
    const bool clicked =
        client_->clickMenuEntry(items.front(), view->menu, entries->front().id, why);
    if (!clicked) ADD_FAILURE() << why;
    return clicked;
  }

  bool running() override { return norvex_->running(); }
  std::optional<int> waitForExit() override { return norvex_->waitForExit(kPatience); }

  // One click on a part of the panel. Weston 14 shows a new X window on top
  // without raising it in X's own stacking, so X would give a click where the
  // game's window overlaps it to the game: a click on the panel's part
  // outside the game raises it. Where Weston has the window may reach
  // Xwayland late: the click waits until the place holds still, then goes
  // once to the part.
  bool clickPanelPart(const ShownPanel& panel, const Rect& part) {
    focus(WindowHandle{std::stoull(panel.window)}, placeOf(game_->handle()));
    if (::testing::Test::HasFatalFailure()) return false;
    const Rect rect = steadyPlace([&] { return windowRect(panel.window).value_or(panel.rect); });
    return clickAt(centreOf(placedIn(part, rect)));
  }

  void saveScreen(const std::string& name) {
    if (const auto shot = Screenshot::take()) shot->save(artifacts_ + "/" + name + ".png");
  }

 private:
  std::optional<StandInWatcher> bar_;
  std::optional<StatusNotifierClient> client_;
  std::optional<ChildProcess> norvex_;
};

INSTANTIATE_TEST_SUITE_P(Wayland, DesktopBehaviours,
                         ::testing::Values(DesktopUnderTest{
                             "weston", [] { return std::make_unique<WestonDesktop>(); }}),
                         desktopName);

class NorvexInWaylandSession : public ::testing::Test {
 protected:
  void SetUp() override { session_ = std::make_unique<WestonDesktop>(); }
  void TearDown() override { session_.reset(); }

  std::unique_ptr<WestonDesktop> session_;
};

TEST_F(NorvexInWaylandSession, ItsPanelIsAnXWindowOfItsOwnThatStaysUp) {
  WestonDesktop& session = *session_;
  const auto panel = session.openPanelWithInsert();
  ASSERT_TRUE(panel) << "no panel on Xwayland after Insert\n" << session.failureText();
  // The window is the program's own, on Xwayland's X server.
  const RunResult own = runProgram(
      {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(session.norvex().pid())});
  EXPECT_NE(own.out.find(panel->window), std::string::npos) << own.out;

  // Still running and still shown a while later.
  EXPECT_FALSE(session.norvex().waitForExit(3s)) << session.failureText();
  EXPECT_TRUE(isViewable(panel->window));
  EXPECT_TRUE(drawnPanelRect(panel->window, kPatience)) << "the panel is no longer drawn";
}

// The panel's minimise hides it in the bar's item, whose click brings it back;
// hidden again, the item offers its menu once more. The menu's "Exit" is one
// of the shared behaviours.
TEST_F(NorvexInWaylandSession, MinimiseHidesThePanelInTheBarsItemWhoseClickBringsItBack) {
  WestonDesktop& session = *session_;
  const auto panel = session.openPanelWithInsert();
  ASSERT_TRUE(panel) << session.failureText();
  ASSERT_TRUE(session.minimiseToTray(*panel)) << session.failureText();
  const std::string item = session.bar().items().front();

  std::string why;
  ASSERT_TRUE(session.client().activate(item, why)) << why;
  EXPECT_TRUE(waitUntil([&] { return isViewable(panel->window); }))
      << "the item's click did not bring the panel back\n"
      << session.failureText();

  ASSERT_TRUE(session.clickPanelPart(*panel, kMinimizeButton));
  ASSERT_TRUE(waitUntil([&] { return session.bar().items().size() == 1; }))
      << session.failureText();
  EXPECT_TRUE(waitUntil([&] { return !isViewable(panel->window); })) << session.failureText();
  const auto view = session.client().readItem(session.bar().items().front(), why);
  ASSERT_TRUE(view) << why;
  const auto entries = session.client().menuEntries(session.bar().items().front(), view->menu, why);
  ASSERT_TRUE(entries && entries->size() == 1) << why;
  EXPECT_TRUE(session.norvex().running()) << session.failureText();
}

}  // namespace
}  // namespace norvex::test
