// norvex as a process over a game window on LWJGL 2 with the mouse grabbed,
// as in play: the clicks must arrive as the mouse button events the game
// reads from LWJGL, not only as X events some window received.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/test_desktop.h"
#include "tests/x11/open_gate.h"

namespace norvex::test {
namespace {

constexpr const char* kTitle = "Minecraft 1.7.10";

// A virtual machine's start on a busy machine, with the game's GL set-up.
constexpr auto kJavaStart = 60s;

// Long enough for a dozen of the click thread's passes.
constexpr auto kNoBurstFor = 1s;

// Synthetic clicks to see while the button is held, besides the physical press.
constexpr std::size_t kClicks = 5;

// One line of the game's log: a button event as LWJGL gave it.
struct LwjglButtonEvent {
  bool press = false;
  int button = -1;
};

class LwjglGameOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<TestDesktop>();
    desktop_->useInThisProcess();
    game_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{NORVEX_JAVA, "-Djava.library.path=" NORVEX_LWJGL_LIBRARY_PATH,
                                 "-cp", NORVEX_LWJGL_GAME_CLASSPATH, "LwjglGame", kTitle});
    ASSERT_TRUE(
        game_->waitForLine([](const std::string& line) { return line == "ready"; }, kJavaStart))
        << joined(game_->stderrLines());
    std::optional<std::string> window;
    ASSERT_TRUE(waitUntil([&] {
      const auto windows = findWindows("^Minecraft 1\\.7\\.10$", true);
      if (!windows.empty()) window = windows.front();
      return window.has_value();
    }));
    gameWindow_ = WindowHandle{std::stoull(*window)};
    const std::optional<Rect> place = windowRect(*window);
    ASSERT_TRUE(place);
    gameCentre_ = centreOf(*place);
  }

  void TearDown() override {
    norvex_.reset();
    game_.reset();
    if (desktop_) desktop_->stop();
  }

  std::vector<LwjglButtonEvent> buttonEvents() const {
    std::vector<LwjglButtonEvent> events;
    for (const std::string& line : game_->stdoutLines()) {
      for (const bool press : {true, false}) {
        const std::string word = press ? "press " : "release ";
        if (line.rfind(word, 0) == 0)
          events.push_back({press, std::stoi(line.substr(word.size()))});
      }
    }
    return events;
  }

  std::size_t buttonEventCount() const { return buttonEvents().size(); }

  std::string gameLog() const {
    return "game's output:\n" + game_->stdoutText() + "game's errors:\n" +
           joined(game_->stderrLines());
  }

  void startAndOpenGate() { norvex::test::startAndOpenGate(NORVEX_PROGRAM, norvex_); }

  // The panel's window takes the focus as it comes up, and with it LWJGL's
  // grab: once it has, the game is activated again, once, and one held button
  // must bring clicks.
  void switchOnOverTheGame() {
    pressKey("g");
    ASSERT_TRUE(waitUntil([&] { return hasActiveWindow(norvex_->pid()); }))
        << "the panel never took the focus\n"
        << gameLog();
    activateWindow(gameWindow_);
    ASSERT_TRUE(waitUntil([&] { return isActiveWindow(windowId(gameWindow_)); }))
        << "the game did not come back in front\n"
        << gameLog();
    moveMouseTo(gameCentre_);
    ASSERT_TRUE(waitUntil([&] { return pointerPosition() == gameCentre_; }));
    const std::size_t before = buttonEventCount();
    holdButton(1);
    const bool clicked = waitUntil([&] { return buttonEventCount() >= before + 3; });
    releaseButton(1);
    ASSERT_TRUE(clicked) << "no clicks reached the game\n" << gameLog();
  }

  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<ChildProcess> game_;
  std::unique_ptr<ChildProcess> norvex_;
  WindowHandle gameWindow_ = WindowHandle::none;
  ScreenPoint gameCentre_;
};

TEST_F(LwjglGameOnDesktop, HeldLeftButtonBecomesLwjglClicksThatStopWithTheRelease) {
  ASSERT_NO_FATAL_FAILURE(startAndOpenGate());
  ASSERT_NO_FATAL_FAILURE(switchOnOverTheGame());
  ASSERT_TRUE(waitUntilSteady([&] { return buttonEventCount(); })) << gameLog();

  const std::size_t before = buttonEventCount();
  holdButton(1);
  // The physical press and its answer, then the clicks' presses and releases.
  const bool clicked = waitUntil([&] { return buttonEventCount() >= before + 2 + 2 * kClicks; });
  releaseButton(1);
  EXPECT_TRUE(clicked) << gameLog();

  // A click under way when the button comes up is finished; then nothing.
  ASSERT_TRUE(waitUntilSteady([&] { return buttonEventCount(); })) << gameLog();
  const std::size_t settled = buttonEventCount();
  std::this_thread::sleep_for(kNoBurstFor);
  EXPECT_EQ(buttonEventCount(), settled) << "clicks after the release\n" << gameLog();

  // The physical press, answered by a release of norvex's, then whole clicks
  // and the physical release, which may fall inside a click.
  const std::vector<LwjglButtonEvent> all = buttonEvents();
  const std::vector<LwjglButtonEvent> held(all.begin() + long(before), all.end());
  ASSERT_FALSE(held.empty());
  for (const LwjglButtonEvent& event : held) EXPECT_EQ(event.button, 0) << "left is LWJGL's 0";
  EXPECT_TRUE(held.front().press);
  EXPECT_FALSE(held.back().press) << "the game is left with the button up";
  for (std::size_t i = 1; i < held.size(); ++i)
    EXPECT_FALSE(held[i - 1].press && held[i].press) << "two presses in a row at " << i;
  const std::size_t presses =
      std::size_t(std::count_if(held.begin(), held.end(), [](const auto& e) { return e.press; }));
  EXPECT_GE(presses, 1 + kClicks) << gameLog();
  EXPECT_EQ(held.size() - presses, presses + 1) << "releases\n" << gameLog();
  EXPECT_FALSE(norvex_->waitForExit(0ms)) << joined(norvex_->stderrLines());
}

}  // namespace
}  // namespace norvex::test
