#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/test_desktop.h"
#include "tests/x11/open_platform.h"

namespace norvex::test {

// A desktop of the test's own with the X11 platform on it; both end with the test.
class PlatformOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override { startDesktop({}); }

  void TearDown() override {
    platform_.reset();  // first: its connections must close before the server goes
    if (desktop_) desktop_->stop();
  }

  void startDesktop(DesktopOptions options) {
    desktop_ = std::make_unique<TestDesktop>(options);
    desktop_->useInThisProcess();
    std::string whyNot;
    platform_ = openX11Platform(whyNot);
    ASSERT_TRUE(platform_) << whyNot;
  }

  std::unique_ptr<TestDesktop> desktop_;
  OpenedPlatform platform_;
};

// The platform's keyboard hook running on a thread of its own, started as the
// program starts it, every event kept.
class KeyHookOnDesktop : public PlatformOnDesktop {
 protected:
  void SetUp() override {
    PlatformOnDesktop::SetUp();
    if (HasFatalFailure()) return;
    watch_ = platform_->startThread(ThreadRole::keyboardHook, [this] {
      std::string whyNot;
      installed_ = KeyboardHookEnd::cannotInstall != platform_->runKeyboardHook(
                                                         [this](const KeyEvent& event) {
                                                           std::lock_guard lock(mutex_);
                                                           events_.push_back(event);
                                                         },
                                                         whyNot);
    });
    // Keys typed before the watch listens go unseen: none is typed before it does.
    ASSERT_TRUE(waitUntil([] { return keyboardHookListens(getpid()); }))
        << "the keyboard hook never listened";
  }

  void TearDown() override {
    platform_.reset();  // ends the watch's loop
    if (watch_.joinable()) watch_.join();
    EXPECT_TRUE(installed_);
    PlatformOnDesktop::TearDown();
  }

  std::vector<KeyEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Runs xdotool and returns the key events it caused, once count have arrived.
  std::vector<KeyEvent> eventsOf(const std::vector<std::string>& arguments, std::size_t count) {
    const std::size_t before = events().size();
    xdotool(arguments);
    EXPECT_TRUE(waitUntil([&] { return events().size() >= before + count; }));
    const std::vector<KeyEvent> all = events();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }

 private:
  std::thread watch_;
  bool installed_ = false;  // read once the watch's thread is joined
  mutable std::mutex mutex_;
  std::vector<KeyEvent> events_;
};

}  // namespace norvex::test
