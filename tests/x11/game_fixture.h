#pragma once

#include <gtest/gtest.h>

#include <memory>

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

  // Activates the game and holds the primary button (this physical one) over
  // it until clicks arrive, then waits until it is quiet again: the clicker is
  // on and the click thread, which looks at the foreground every 50 ms, has
  // seen the game in front. Retried, since the program's own window takes the
  // focus when it comes up, which on a busy machine may be after the game was
  // activated. A hold that must stay quiet proves nothing until this passes.
  void holdUntilTheGameIsClicked(unsigned physical = 1) {
    ASSERT_TRUE(waitUntil(
        [&] {
          activateWindow(game_->handle());
          moveMouseTo(game_->centre());
          const std::size_t before = game_->syntheticEvents().size();
          holdButton(physical);
          const bool clicked = game_->waitForSyntheticEvents(before + 1, 3s);
          releaseButton(physical);
          return clicked;
        },
        kPatience, 0ms))
        << "no clicks reached the game";
    ASSERT_TRUE(game_->waitForQuiet());
  }

  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<RecorderWindow> game_;

 private:
  DesktopOptions options_;
};

}  // namespace norvex::test
