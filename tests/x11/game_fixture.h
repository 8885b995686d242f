#pragma once

#include <gtest/gtest.h>

#include <memory>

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

  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<RecorderWindow> game_;

 private:
  DesktopOptions options_;
};

}  // namespace norvex::test
