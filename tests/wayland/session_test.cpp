// norvex in a Wayland session, started as a desktop session starts it
// (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY, DISPLAY naming Xwayland): hidden
// until Insert, its panel an X window on Xwayland that stays up, the toggle
// key, clicks on an X game window while the left button is held, the close
// button, and the tray of a Wayland desktop's bar (a StatusNotifierItem). Keys and the pointer come
// through Weston's seat, as a user's do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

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

class NorvexInWaylandSession : public WaylandSessionTest {
 protected:
  void SetUp() override {
    WaylandSessionTest::SetUp();
    norvex_ = std::make_unique<ChildProcess>(std::vector<std::string>{programUnderTest()},
                                             desktop_->processOptions());
    // Keys reach X programs only while an X window has Weston's keyboard focus.
    ASSERT_NO_FATAL_FAILURE(focus(game_->handle()));
  }

  void TearDown() override {
    norvex_.reset();
    WaylandSessionTest::TearDown();
  }

  std::optional<ShownPanel> openPanel() {
    std::string whyNot;
    auto panel = openPanelWithInsert(norvex_->pid(), kPatience, whyNot);
    if (!panel) ADD_FAILURE() << whyNot;
    saveScreen(panel ? "panel" : "no-panel");
    return panel;
  }

  std::optional<Screenshot> waitForPicture(const std::string& name,
                                           const std::function<bool(const Screenshot&)>& ok) {
    return waitForScreenshot(ok, artifacts_ + "/" + name + ".png");
  }

  void saveScreen(const std::string& name) {
    if (const auto shot = Screenshot::take()) shot->save(artifacts_ + "/" + name + ".png");
  }

  // What a failure message needs: what norvex said and runs, and who has the focus.
  std::string failureText() {
    const std::string active = runProgram({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
    return "norvex's threads: " + ::testing::PrintToString(threadNames(norvex_->pid())) +
           "\nits windows, shown or not: " +
           ::testing::PrintToString(findWindows("^Norvex$", false)) +
           "\nthe game: " + windowId(game_->handle()) + "\n" + active + "norvex's errors:\n" +
           joined(norvex_->stderrLines());
  }

  std::unique_ptr<ChildProcess> norvex_;
};

TEST_F(NorvexInWaylandSession, HiddenUntilInsertThenItsPanelIsAnXWindowThatStaysUp) {
  // Once the keyboard hook runs, Insert would be heard; until then nothing shows.
  ASSERT_TRUE(waitUntil([&] { return hasThreadNamed(norvex_->pid(), "KeyboardHookThr"); }))
      << failureText();
  // A negative can only be watched for a while: two seconds without a window.
  EXPECT_FALSE(waitUntil([] { return !findWindows("^Norvex$", false).empty(); }, 2s));

  const auto panel = openPanel();
  ASSERT_TRUE(panel) << "no panel on Xwayland after Insert\n" << failureText();
  EXPECT_EQ(panel->rect.width, kPanelWidth);
  EXPECT_EQ(panel->rect.height, kPanelHeight);
  // The window is the program's own, on Xwayland's X server.
  const RunResult own =
      runProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(norvex_->pid())});
  EXPECT_NE(own.out.find(panel->window), std::string::npos) << own.out;

  // Still running and still shown a while later.
  EXPECT_FALSE(norvex_->waitForExit(3s)) << failureText();
  EXPECT_TRUE(isViewable(panel->window));
  EXPECT_TRUE(drawnPanelRect(panel->window, kPatience)) << "the panel is no longer drawn";
}

TEST_F(NorvexInWaylandSession, ToggleKeyTurnsTheClickerOnAndOff) {
  const auto panel = openPanel();
  ASSERT_TRUE(panel) << failureText();
  const Rect status = placedIn(kStatusText, panel->rect);
  ASSERT_TRUE(waitForPicture("off", [&](const Screenshot& s) {
    return s.count(status, isLightGrey) > 20 && s.count(status, isGreen) == 0;
  }));

  pressKey("g");
  EXPECT_TRUE(waitForPicture("on", [&](const Screenshot& s) {
    return s.count(status, isGreen) > 20 && s.count(status, isLightGrey) == 0;
  })) << "the status did not turn green";

  pressKey("g");
  EXPECT_TRUE(waitForPicture("off-again", [&](const Screenshot& s) {
    return s.count(status, isGreen) == 0 && s.count(status, isLightGrey) > 20;
  }));
}

TEST_F(NorvexInWaylandSession, HeldLeftButtonClicksTheGameAndReleaseStopsThem) {
  const auto panel = openPanel();
  ASSERT_TRUE(panel) << failureText();
  const Rect status = placedIn(kStatusText, panel->rect);
  pressKey("g");
  ASSERT_TRUE(waitForPicture("on", [&](const Screenshot& s) {
    return s.count(status, isGreen) > 20;
  })) << "the clicker did not switch on";

  ASSERT_NO_FATAL_FAILURE(focus(game_->handle(), panel->rect));
  const ScreenPoint over = centreOf(placeOf(game_->handle()));
  ASSERT_TRUE(pointTo(over));
  // The click that gave the game the focus may have started a burst.
  ASSERT_TRUE(game_->waitForQuiet());
  const std::size_t before = game_->syntheticEvents().size();
  holdButton(1);
  const bool clicked = game_->waitForSyntheticEvents(before + 6);
  releaseButton(1);
  ASSERT_TRUE(clicked) << "no clicks reached the game while the left button was held\n"
                       << failureText();

  ASSERT_TRUE(game_->waitForQuiet()) << "the clicks went on after the release";
  const std::size_t afterRelease = game_->syntheticEvents().size();
  // A negative can only be watched for a while: a second without a click.
  EXPECT_FALSE(waitUntil([&] { return game_->syntheticEvents().size() > afterRelease; }, 1s));
  const std::vector<ButtonEvent> clicks = game_->syntheticEvents();
  for (std::size_t i = before; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].button, 1u);
    EXPECT_EQ(clicks[i].onScreen, over);
  }
  EXPECT_FALSE(norvex_->waitForExit(0ms)) << failureText();
}

TEST_F(NorvexInWaylandSession, CloseButtonEndsItWithCode0) {
  const auto panel = openPanel();
  ASSERT_TRUE(panel) << failureText();
  // Weston 14 shows a new X window on top without raising it in X's own
  // stacking, so X would give a click where the game's window overlaps it to
  // the game. A click on the panel's part outside the game raises it.
  ASSERT_NO_FATAL_FAILURE(
      focus(WindowHandle{std::stoull(panel->window)}, placeOf(game_->handle())));
  // Where Weston has the window may reach Xwayland late: the click waits
  // until the place holds still, then goes once to the close button.
  const Rect rect = steadyPlace([&] { return windowRect(panel->window).value_or(panel->rect); });
  ASSERT_TRUE(clickAt(centreOf(placedIn(kCloseButton, rect))));
  const std::optional<int> status = norvex_->waitForExit(kPatience);
  ASSERT_TRUE(status) << "the close button did not end it\n" << failureText();
  EXPECT_EQ(status, 0);
}

// sway's, waybar's and Hyprland's bars show StatusNotifierItems only: the
// panel's minimise hides it in one, its click brings the panel back and its
// menu's "Exit" ends the program as the close does.
TEST_F(NorvexInWaylandSession, MinimiseHidesThePanelInTheBarsItemWhoseExitEndsIt) {
  StandInWatcher bar(desktop_->busAddress());
  StatusNotifierClient client(desktop_->busAddress());
  const auto panel = openPanel();
  ASSERT_TRUE(panel) << failureText();
  // The window's tray starts with the window.
  ASSERT_TRUE(waitUntil([&] { return bar.hostQuestions() > 0; }))
      << "norvex never asked the bar's watcher whether a host is there";
  ASSERT_NO_FATAL_FAILURE(
      focus(WindowHandle{std::stoull(panel->window)}, placeOf(game_->handle())));
  const Rect rect = steadyPlace([&] { return windowRect(panel->window).value_or(panel->rect); });
  ASSERT_TRUE(clickAt(centreOf(placedIn(kMinimizeButton, rect))));
  ASSERT_TRUE(waitUntil([&] { return bar.items().size() == 1; })) << "no item registered\n"
                                                                  << failureText();
  const std::string item = bar.items().front();
  EXPECT_TRUE(waitUntil([&] { return !isViewable(panel->window); })) << failureText();

  std::string why;
  ASSERT_TRUE(client.activate(item, why)) << why;
  EXPECT_TRUE(waitUntil([&] { return isViewable(panel->window); }))
      << "the item's click did not bring the panel back\n"
      << failureText();

  ASSERT_TRUE(clickAt(centreOf(placedIn(kMinimizeButton, steadyPlace([&] {
                                          return windowRect(panel->window).value_or(panel->rect);
                                        })))));
  ASSERT_TRUE(waitUntil([&] { return bar.items().size() == 1; })) << failureText();
  const auto view = client.readItem(bar.items().front(), why);
  ASSERT_TRUE(view) << why;
  const auto entries = client.menuEntries(bar.items().front(), view->menu, why);
  ASSERT_TRUE(entries && entries->size() == 1) << why;
  ASSERT_TRUE(client.clickMenuEntry(bar.items().front(), view->menu, entries->front().id, why))
      << why;
  EXPECT_EQ(norvex_->waitForExit(kPatience), std::optional<int>(0)) << failureText();
}

}  // namespace
}  // namespace norvex::test
