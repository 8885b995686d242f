// norvex started while a copy of it already runs on the desktop: the later
// copy leaves at once with its message and exit code, shows the first copy's
// panel (opening it before Insert, bringing it forward after), and the first
// goes on clicking alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/x11/game_fixture.h"

namespace norvex::test {
namespace {

class SecondStart : public GameOnDesktop {
 protected:
  // Another copy, run to its end: it must say why it leaves, and leave.
  void expectRefusedSecondCopy() {
    ChildProcess second({NORVEX_PROGRAM});
    EXPECT_EQ(second.waitForExit(), kExitAlreadyRunning);
    EXPECT_EQ(joined(second.stderrLines()), "norvex: Norvex is already running\n");
    EXPECT_TRUE(second.stdoutLines().empty()) << joined(second.stdoutLines());
  }

  // Holds the left button over the game until it has `count` more synthetic events.
  bool holdForEvents(std::size_t count) {
    activateWindow(game_->handle());
    moveMouseTo(game_->centre());
    const std::size_t before = game_->syntheticEvents().size();
    holdButton(1);
    const bool arrived = game_->waitForSyntheticEvents(before + count);
    releaseButton(1);
    return arrived;
  }
};

TEST_F(SecondStart, LeavesWithItsCodeShowsThePanelEvenBeforeInsertAndTheFirstClicksAlone) {
  ChildProcess first({NORVEX_PROGRAM});
  // The claim comes before the workers: once the keyboard is watched it is held.
  ASSERT_TRUE(waitUntil([&] { return hasThreadNamed(first.pid(), "KeyboardHookThr"); }));
  ASSERT_TRUE(visibleWindowsOf(first.pid()).empty());

  // Not yet opened with Insert: a keyboard without one starts the program again.
  expectRefusedSecondCopy();
  std::vector<std::string> panel;
  ASSERT_TRUE(waitUntil([&] { return !(panel = visibleWindowsOf(first.pid())).empty(); }))
      << "the second start did not open the first copy's panel";
  pressKey("g");

  // The panel shows behind the game: a second start brings it to the front.
  activateWindow(game_->handle());
  ASSERT_TRUE(waitUntil([&] { return !isActiveWindow(panel.front()); }));
  expectRefusedSecondCopy();
  EXPECT_TRUE(waitUntil([&] { return isActiveWindow(panel.front()); }))
      << "the panel was not shown";

  // One clicker sends a lone release and then press-release pairs; a second
  // one would mix its presses into them.
  ASSERT_NO_FATAL_FAILURE(holdUntilTheGameIsClicked(first.pid()));
  ASSERT_TRUE(holdForEvents(21)) << "the first copy does not click";
  const std::vector<ButtonEvent> events = game_->syntheticEvents();
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].button, 1u);
    EXPECT_FALSE(events[i].press && events[i - 1].press) << "two presses in a row at event " << i;
  }
  EXPECT_FALSE(first.waitForExit(0ms)) << joined(first.stderrLines());
}

}  // namespace
}  // namespace norvex::test
