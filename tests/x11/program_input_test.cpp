// norvex as a process, on the input side: a left-handed pointer map drives
// the clicker from the physical right button, and a button or keyboard hook
// whose wait fails ends the program with a message instead of leaving it deaf.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/exit_codes.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/x11/game_fixture.h"
#include "tests/x11/open_gate.h"

namespace norvex::test {
namespace {

namespace fs = std::filesystem;

class ProgramInput : public GameOnDesktop {
 protected:
  void TearDown() override {
    norvex_.reset();
    GameOnDesktop::TearDown();
  }

  void startAndOpenGate() { norvex::test::startAndOpenGate(NORVEX_PROGRAM, norvex_); }

  // Switches the clicker on over the game, which its window may have covered,
  // until holding the primary button (this physical one) clicks it.
  void switchOnOverTheGame(unsigned primary = 1) {
    pressKey("g");
    ASSERT_NO_FATAL_FAILURE(holdUntilTheGameIsClicked(norvex_->pid(), primary));
  }

  std::unique_ptr<ChildProcess> norvex_;
};

// Long enough for a dozen of the click thread's passes: a burst would have
// begun within about 130 ms of the press.
constexpr auto kNoBurstFor = 1s;

// Holds a physical button over the game; true when left clicks are sent to it.
bool holdingClicks(RecorderWindow& game, unsigned physical) {
  // A burst ends a little after its release; a new map reaches the program a
  // moment after it is set. Both are over once the game has been quiet.
  EXPECT_TRUE(game.waitForQuiet());
  const std::size_t before = game.syntheticEvents().size();
  holdButton(physical);
  const bool clicked = game.waitForSyntheticEvents(before + 5);
  releaseButton(physical);
  return clicked;
}

bool holdingStaysQuiet(RecorderWindow& game, unsigned physical) {
  EXPECT_TRUE(game.waitForQuiet());
  const std::size_t before = game.syntheticEvents().size();
  holdButton(physical);
  std::this_thread::sleep_for(kNoBurstFor);
  releaseButton(physical);
  return game.syntheticEvents().size() == before;
}

TEST_F(ProgramInput, LeftHandedPrimaryButtonDrivesTheClickerAndFollowsTheMap) {
  ASSERT_TRUE(setPointerMap("3 2 1")) << "3 2 1";
  ASSERT_NO_FATAL_FAILURE(startAndOpenGate());
  ASSERT_NO_FATAL_FAILURE(switchOnOverTheGame(3));
  EXPECT_TRUE(holdingStaysQuiet(*game_, 1)) << "the physical left is the secondary button";
  EXPECT_TRUE(holdingClicks(*game_, 3)) << "the physical right is the primary button";

  // Back to right-handed while it runs.
  ASSERT_TRUE(setPointerMap("1 2 3")) << "1 2 3";
  EXPECT_TRUE(holdingStaysQuiet(*game_, 3));
  EXPECT_TRUE(holdingClicks(*game_, 1));

  // The messages are left clicks whatever the map.
  for (const ButtonEvent& event : game_->syntheticEvents()) EXPECT_EQ(event.button, 1u);
  EXPECT_FALSE(norvex_->waitForExit(0ms)) << joined(norvex_->stderrLines());
}

struct FailingWatch {
  const char* name;
  std::vector<std::string> input;  // xdotool arguments that wake the watch
  const char* said;
};

void PrintTo(const FailingWatch& watch, std::ostream* out) {
  *out << watch.name;
}

class WatchThatFails : public ProgramInput, public ::testing::WithParamInterface<FailingWatch> {};

// One open file allowed: the watch's next wait, which polls two descriptors,
// fails (EINVAL) as soon as its event has woken it.
TEST_P(WatchThatFails, EndsTheProgramWithCode5AndSaysWhich) {
  const FailingWatch& watch = GetParam();
  ASSERT_NO_FATAL_FAILURE(startAndOpenGate());
  moveMouseTo(game_->centre());
  rlimit files{};
  ASSERT_EQ(prlimit(norvex_->pid(), RLIMIT_NOFILE, nullptr, &files), 0);
  files.rlim_cur = 1;
  ASSERT_EQ(prlimit(norvex_->pid(), RLIMIT_NOFILE, &files, nullptr), 0);
  xdotool(watch.input);
  EXPECT_EQ(norvex_->waitForExit(), kExitWatchFailed) << joined(norvex_->stderrLines());
  const std::string errors = joined(norvex_->stderrLines());
  EXPECT_NE(errors.find(std::string("norvex: the watch of the ") + watch.said +
                        " failed: waiting for its events: Invalid argument"),
            std::string::npos)
      << errors;
}

INSTANTIATE_TEST_SUITE_P(Watches, WatchThatFails,
                         ::testing::Values(FailingWatch{"buttons", {"click", "1"}, "mouse buttons"},
                                           FailingWatch{"keyboard", {"key", "shift"}, "keyboard"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex::test
