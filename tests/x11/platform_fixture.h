#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/x11/x11_platform.h"
#include "tests/support/test_desktop.h"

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
    platform_ = createX11Platform(whyNot);
    ASSERT_TRUE(platform_) << whyNot;
  }

  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace norvex::test
