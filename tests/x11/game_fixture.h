#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <optional>

#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/support/test_desktop.h"

namespace norvex::test {

// A desktop of the test's own with the game's stand-in on it, for tests that
// run norvex as a process; both end with the test.
class GameOnDesktop : public ::testing::Test {
 protected:
  explicit GameOnDesktop(DesktopOptions options = {}) : options_(options) {}

  void SetUp() override {
    desktop_ = std::make_unique<TestDesktop>(options_);
    desktop_->useInThisProcess();
    game_ = std::make_unique<RecorderWindow>("Minecraft 1.7.10", Rect{20, 20, 400, 300});
  }

  void TearDown() override {
    game_.reset();
    if (desktop_) desktop_->stop();
  }

  // Holds the primary button (this physical one) over the game once, with
  // the toggle key pressed, until clicks arrive, then waits until it is quiet
  // again: the click thread has seen the game in front. The program's window
  // (of windowOf, when it has one) takes the focus as it comes up, which on a
  // busy machine may be after the game was activated: the game is activated
  // once that window has the focus, so it stays in front and the click
  // thread's passes find it there with the button held. A hold that must stay
  // quiet proves nothing until this passes.
  void holdUntilTheGameIsClicked(std::optional<pid_t> windowOf, unsigned physical = 1) {
    if (windowOf) {
      ASSERT_TRUE(waitUntil([&] { return hasActiveWindow(*windowOf); }))
          << "the program's window never took the focus";
    }
    activateWindow(game_->handle());
    moveMouseTo(game_->centre());
    const std::size_t before = game_->syntheticEvents().size();
    holdButton(physical);
    const bool clicked = game_->waitForSyntheticEvents(before + 1, kPatience);
    releaseButton(physical);
    ASSERT_TRUE(clicked) << "no clicks reached the game";
    ASSERT_TRUE(game_->waitForQuiet());
  }

  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<RecorderWindow> game_;

 private:
  DesktopOptions options_;
};

}  // namespace norvex::test
