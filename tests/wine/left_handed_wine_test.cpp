// norvex.exe under Wine for a left-handed user: with the buttons swapped (what
// the mouse settings do), the physical right button is the primary one and
// drives the clicker, and the physical left does not.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/text_file.h"
#include "tests/wine/wine_desktop.h"

namespace norvex::test {
namespace {

const char* const kMinecraftTitle = "Minecraft 1.7.10";
// A burst's first message comes within about 130 ms of the press.
constexpr auto kNoClicksFor = 2s;
constexpr auto kClicksWithin = 30s;

class LeftHandedUnderWine : public ::testing::Test {
 protected:
  void SetUp() override { wine_.emplace(freshArtifactsFolder(NORVEX_WINE_ARTIFACTS)); }

  void TearDown() override {
    norvex_.reset();
    target_.reset();
    wine_.reset();
    // The prefix is shared: the next test expects right-handed buttons.
    EXPECT_EQ(readTextFile(std::string(NORVEX_WINE_PREFIX) + "/user.reg")
                  .find("\"SwapMouseButtons\"=\"1\""),
              std::string::npos)
        << "the prefix keeps swapped buttons";
  }

  // For this Wine session only. Written to the shared prefix's registry, the
  // swap outlived the test whenever the server was killed before it saved
  // the reset, and every later test held the wrong button.
  bool swapButtons() {
    const auto said =
        wine_->runToEnd(windowsProgram("tests/wine/windows/win32_probe.exe"), {"swap-buttons"});
    return said && said->find("swapped=1") != std::string::npos;
  }

  // Holds a physical button over the target; true when the clicker sends it
  // left presses within the time.
  bool holdGetsLeftClicks(unsigned physical, std::chrono::milliseconds timeout) {
    if (!wine_->activate(*target_)) {
      ADD_FAILURE() << "the target did not become the active window";
      return false;
    }
    const int before = target_->countSent("WM_LBUTTONDOWN");
    const std::size_t allBefore = target_->messages().size();
    const bool clicked = wine_->holdOver(
        *target_, [&] { return target_->countSent("WM_LBUTTONDOWN") >= before + 3; }, timeout,
        physical);
    // A burst ends a little after the release.
    EXPECT_TRUE(waitUntilSteady([&] { return target_->sentMessages().size(); }))
        << "the clicks went on after the release";
    // The X server's own messages show that the hold arrived: without them a
    // hold that gets no clicks would prove nothing.
    EXPECT_GT(target_->messages().size(), allBefore) << "the hold never reached the target";
    return clicked;
  }

  std::optional<WineDesktop> wine_;
  std::optional<TargetWindow> target_;
  std::optional<ChildProcess> norvex_;
};

TEST_F(LeftHandedUnderWine, PhysicalRightButtonDrivesTheClicker) {
  target_ = wine_->startTarget(kMinecraftTitle, 10, 300);
  ASSERT_TRUE(target_);
  // While the target keeps the session, so that norvex starts into it.
  ASSERT_TRUE(swapButtons());
  norvex_.emplace(wine_->run(windowsProgram("app/norvex.exe"), {}, "norvex.log"));
  ASSERT_TRUE(wine_->activate(*target_));
  ASSERT_TRUE(wine_->openPanel(*target_, *norvex_, "norvex.log"));
  ASSERT_TRUE(wine_->activate(*target_));
  pressKey("g");

  EXPECT_FALSE(holdGetsLeftClicks(1, kNoClicksFor)) << "the physical left is the secondary";
  EXPECT_TRUE(holdGetsLeftClicks(3, kClicksWithin)) << "the physical right is the primary";
  const std::vector<ButtonMessage> sent = target_->sentMessages();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().name, "WM_LBUTTONUP") << "the burst begins by releasing the press";
}

}  // namespace
}  // namespace norvex::test
