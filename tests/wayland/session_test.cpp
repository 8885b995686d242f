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
#include "tests/wayland/weston_desktop.h"

namespace norvex::test {
namespace {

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

// Brought back from the bar's item (a behaviour every desktop shares), the
// panel goes into the item again on the next minimise, menu and all.
TEST_F(NorvexInWaylandSession, ThePanelBroughtBackFromTheItemGoesThereAgain) {
  WestonDesktop& session = *session_;
  const auto panel = session.openPanelWithInsert();
  ASSERT_TRUE(panel) << session.failureText();
  ASSERT_TRUE(session.minimiseToTray(*panel)) << session.failureText();
  ASSERT_TRUE(session.activateTrayIcon()) << session.failureText();
  ASSERT_TRUE(waitUntil([&] { return isViewable(panel->window); }))
      << "the item's click did not bring the panel back\n"
      << session.failureText();

  ASSERT_TRUE(session.clickPanelPart(*panel, kMinimizeButton));
  ASSERT_TRUE(waitUntil([&] { return session.bar().items().size() == 1; }))
      << session.failureText();
  EXPECT_TRUE(waitUntil([&] { return !isViewable(panel->window); })) << session.failureText();
  std::string why;
  const auto view = session.client().readItem(session.bar().items().front(), why);
  ASSERT_TRUE(view) << why;
  const auto entries = session.client().menuEntries(session.bar().items().front(), view->menu, why);
  ASSERT_TRUE(entries && entries->size() == 1) << why;
  EXPECT_TRUE(session.norvex().running()) << session.failureText();
}

}  // namespace
}  // namespace norvex::test
