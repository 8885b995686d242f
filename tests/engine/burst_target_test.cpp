// Which window a burst may click: only the one in front when it began, only
// while it stays in front, and never no window at all.
#include <string>
#include <vector>

#include "click_replay.h"
#include "engine/state/target_policy.h"
#include "engine_fixture.h"

namespace norvex::test {
namespace {

using enum MouseMessage;
using sim::CallKind;

constexpr std::int64_t kPressAt = 60;  // after the click thread's first pass has seen the desktop
constexpr std::int64_t kFirstBurst = 100;  // the pass that sees the press

struct AwayCase {
  const char* name;
  bool onlyMinecraft;
  WindowHandle clickedWhileAway;  // none: nothing is clicked while the game is behind
};

class ForegroundChangeTest : public EngineTest, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(ForegroundChangeTest, LeavingTheGameEndsTheBurstAndStopsTheSoundAndReturningStartsANewOne) {
  const AwayCase& c = GetParam();
  state.onlyMinecraft = c.onlyMinecraft;
  state.playSound = true;

  // The waits the click thread will ask for, in order: the lone release, rows 1
  // and 2, then, in the burst after the return, rows 0 and 1 again.
  ClickReplay replay(kSeed);
  const std::int32_t release = replay.pendingRelease();
  const std::int32_t gap1 = replay.gap(clickDelayTable[1], 0);
  const std::int32_t hold1 = replay.hold(clickDelayTable[1], 0);
  const std::int32_t gap2 = replay.gap(clickDelayTable[2], 0);
  const std::int32_t hold2 = replay.hold(clickDelayTable[2], 0);
  const std::int64_t row2Begins = kFirstBurst + release + gap1 + hold1;
  const std::int64_t burstEnds = row2Begins + gap2 + hold2;  // at row 3's top
  const std::int64_t leaveAt = row2Begins + 1;               // during row 2's gap
  const std::int64_t backAt = burstEnds + 175;               // the pass at +200 sees it

  startClickerWorkers();
  sim.buttonAt(kPressAt, MouseButton::left, true);
  sim.at(leaveAt, [this] { sim.setForegroundWindow(kOtherWindow); });
  sim.at(backAt, [this] { sim.setForegroundWindow(kGameWindow); });
  sim.runUntil(backAt + 400);

  const std::vector<Message> sent = messages();
  ASSERT_GT(sent.size(), 7u);
  const std::vector<MouseMessage> firstBurst{leftUp, leftDown, leftUp, leftDown, leftUp};
  for (std::size_t i = 0; i < firstBurst.size(); ++i) {
    EXPECT_EQ(sent[i].message, firstBurst[i]) << i;
    EXPECT_EQ(sent[i].window, kGameWindow) << i;
  }
  EXPECT_EQ(sent[4].atMs, burstEnds) << "the row under way when the game was left is finished";
  bool clickedWhileAway = false;
  for (const Message& message : sent) {
    if (message.atMs <= burstEnds) continue;
    if (message.atMs <= backAt) {
      EXPECT_EQ(message.window, c.clickedWhileAway) << message.atMs;
      clickedWhileAway = true;
    } else if (message.window == kGameWindow) {
      break;
    }
  }
  EXPECT_EQ(clickedWhileAway, c.clickedWhileAway != WindowHandle::none);

  // The sound the press started stops with the burst, as at a release.
  EXPECT_EQ(callTimes(CallKind::startClickSound), std::vector<std::int64_t>{kPressAt});
  const std::vector<sim::SimCall> stops = sim.calls(CallKind::stopClickSound);
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops[0].atMs, burstEnds);
  EXPECT_EQ(stops[0].thread, "ClickThread");

  // Back in front with the button held: a new burst from row 0, without a
  // lone release (the press was answered) and with no draws lost in between.
  if (c.clickedWhileAway == WindowHandle::none) {
    const std::vector<std::int32_t> waits = clickWaits();
    const std::int32_t gap0 = replay.gap(clickDelayTable[0], 0);
    const std::int32_t hold0 = replay.hold(clickDelayTable[0], 0);
    const std::vector<std::int32_t> want{release, gap1, hold1, gap2, hold2, gap0, hold0};
    ASSERT_GE(waits.size(), want.size());
    EXPECT_EQ(std::vector<std::int32_t>(waits.begin(), waits.begin() + 7), want);
    EXPECT_EQ(sent[5].message, leftDown);
    EXPECT_EQ(sent[5].window, kGameWindow);
    EXPECT_EQ(sent[5].atMs, burstEnds + 200 + gap0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ForegroundChangeTest,
                         ::testing::Values(AwayCase{"onlyMinecraft", true, WindowHandle::none},
                                           // The clicks follow the user to the window now in front.
                                           AwayCase{"anyWindow", false, kOtherWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoneCase {
  const char* name;
  bool onlyMinecraft;
  bool gameWindowExists;
  WindowHandle foreground;
  bool clicksAndSound;
};

class NoForegroundTest : public EngineTest, public ::testing::WithParamInterface<NoneCase> {};

TEST_P(NoForegroundTest, NoWindowInFrontIsNeverATarget) {
  const NoneCase& c = GetParam();
  state.onlyMinecraft = c.onlyMinecraft;
  state.playSound = true;
  if (!c.gameWindowExists)
    sim.setWindows({{kOtherWindow, 12, "Notes"}, {kOwnWindow, 13, "Norvex"}});
  sim.setForegroundWindow(c.foreground);
  startClickerWorkers();
  sim.buttonAt(kPressAt, MouseButton::left, true);
  sim.runUntil(1'000);

  EXPECT_EQ(state.minecraftWindow.load(), c.gameWindowExists ? kGameWindow : WindowHandle::none);
  EXPECT_EQ(messages().empty(), !c.clicksAndSound);
  EXPECT_EQ(sim.calls(CallKind::startClickSound).empty(), !c.clicksAndSound);
  for (const Message& message : messages()) EXPECT_EQ(message.window, c.foreground);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoForegroundTest,
    ::testing::Values(
        // Nothing in front and no game: "the foreground is the game" holds, both being none.
        NoneCase{"bareDesktopWithoutGame", true, false, WindowHandle::none, false},
        NoneCase{"bareDesktopAnyWindow", false, true, WindowHandle::none, false},
        NoneCase{"gameInFront", true, true, kGameWindow, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TargetPolicy, NoneIsNeverAccepted) {
  ClickerState state;  // no game window, no own window yet
  for (const bool onlyMinecraft : {true, false}) {
    state.onlyMinecraft = onlyMinecraft;
    EXPECT_FALSE(isAcceptedTarget(state, WindowHandle::none)) << onlyMinecraft;
  }
  state.onlyMinecraft = false;
  EXPECT_TRUE(isAcceptedTarget(state, kOtherWindow));
}

}  // namespace
}  // namespace norvex::test
