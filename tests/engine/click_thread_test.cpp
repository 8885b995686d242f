#include <algorithm>
#include <atomic>
#include <set>

#include "click_replay.h"
#include "engine/state/click_delay_table.h"
#include "engine_fixture.h"

namespace norvex::test {
namespace {

using enum MouseMessage;
using sim::CallKind;

constexpr WindowHandle kLunarWindow{10};

class ClickThreadTest : public EngineTest {
 protected:
  ClickThreadTest() {
    sim.setWindows({{kOtherWindow, 12, "Notes"},
                    {kGameWindow, 11, "Minecraft 1.7.10"},
                    {kLunarWindow, 14, "Lunar Client (1.8.9)"},
                    {kOwnWindow, 13, "Norvex"}});
  }
};

TEST_F(ClickThreadTest, BurstStartsWithTheLoneReleaseThenPlaysRowsPacedByTheGenerator) {
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.runUntil(231);

  // Seed 1000 draws 3304, 8221, 26849, 14038, 1509, 6367, 7856: a 34 ms
  // pending release at the first 50 ms pass, then rows (62,23), (56,30), (50,36).
  const std::vector<std::pair<std::int64_t, MouseMessage>> expected{
      {84, leftUp},  {123, leftDown}, {130, leftUp}, {160, leftDown},
      {174, leftUp}, {201, leftDown}, {230, leftUp}};
  const std::vector<Message> sent = messages();
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].atMs, expected[i].first) << i;
    EXPECT_EQ(sent[i].message, expected[i].second) << i;
    EXPECT_EQ(sent[i].point, kCursor) << i;
    EXPECT_EQ(sent[i].window, kGameWindow) << i;
  }
}

class ClickThreadTrimTest : public ClickThreadTest,
                            public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(ClickThreadTrimTest, FullPassWrapsToRowZeroWithTrimsOfTheUpScaleFactor) {
  const std::int32_t u = GetParam();
  state.upScaleFactor = u;
  holdLeftFrom(10);
  startClickThread();
  sim.runUntil(110'000);  // more than one pass of the table at either factor

  ClickReplay expected(kSeed);
  std::vector<std::int32_t> want{expected.pendingRelease()};
  for (std::size_t i = 1; i < kClickDelayCount + 5; ++i) {
    const ClickDelay& row = clickDelayTable[i % kClickDelayCount];
    want.push_back(expected.gap(row, u));
    want.push_back(expected.hold(row, u));
  }
  const std::vector<std::int32_t> got = clickWaits();
  ASSERT_GE(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));

  // Every trim stays in its range, and a value not above its trim is waited in full.
  for (std::size_t i = 1; i < want.size(); i += 2) {
    const ClickDelay& row = clickDelayTable[((i + 1) / 2) % kClickDelayCount];
    const std::int32_t gapTrim = row.gapMs - got[i];
    const std::int32_t holdTrim = row.holdMs - got[i + 1];
    EXPECT_TRUE(gapTrim == 0 || (gapTrim >= 10 + u / 2 && gapTrim <= u + 27 + u / 2)) << i;
    EXPECT_TRUE(holdTrim == 0 || (holdTrim >= 5 + u / 2 && holdTrim <= u + 18 + u / 2)) << i;
    EXPECT_GE(got[i], 1);
    EXPECT_GE(got[i + 1], 1);
  }
  // After row 666 the burst goes on with row 0, without a new pending release.
  const std::size_t firstClicks = 1 + 2 * (kClickDelayCount - 1);
  const std::vector<MouseMessage> sent = kinds();
  ASSERT_GT(sent.size(), firstClicks);
  EXPECT_EQ(sent[firstClicks], leftDown);
  EXPECT_EQ(std::count(sent.begin(), sent.begin() + firstClicks, leftUp),
            static_cast<long>(kClickDelayCount));
  EXPECT_TRUE(sim.calls(CallKind::stopClickSound).empty());
}

INSTANTIATE_TEST_SUITE_P(UpScaleFactor, ClickThreadTrimTest, ::testing::Values(0, 15));

TEST_F(ClickThreadTest, ReleaseDuringAGapSendsNoPressAndLeavesTheSoundToThePollThread) {
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.buttonAt(100, MouseButton::left, false);  // inside the 84..123 gap
  sim.runUntil(1'000);

  EXPECT_EQ(kinds(), std::vector<MouseMessage>{leftUp});
  EXPECT_TRUE(sim.calls(CallKind::stopClickSound).empty());
}

// A tap shorter than the wait before the lone release, then another press
// before the poll thread's bounded wait runs out: the second press still
// starts the sound and is answered by a lone release of its own.
TEST_F(ClickThreadTest, QuickTapAnsweredAfterItsReleaseLeavesTheNextPressItsEdge) {
  sim.announceButtonChanges();
  state.playSound = true;
  startClickerWorkers();
  sim.buttonAt(60, MouseButton::left, true);    // seen by the pass at 100
  sim.buttonAt(110, MouseButton::left, false);  // inside the wait before the lone release
  sim.buttonAt(300, MouseButton::left, true);
  sim.at(301, [this] { EXPECT_TRUE(state.leftPressPending); });
  sim.runUntil(500);

  const std::vector<sim::SimCall> starts = sim.calls(CallKind::startClickSound);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].atMs, 300);
  const std::vector<Message> sent = messages();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_LT(sent[0].atMs, 300);
  EXPECT_EQ(sent[0].message, leftUp);
  EXPECT_GT(sent[1].atMs, 300);
  EXPECT_EQ(sent[1].message, leftUp) << "the second hold did not begin with its lone release";
}

TEST_F(ClickThreadTest, ReleaseDuringAHoldStillReleasesAndBlockhitsThenStopsSoundAtTheRowTop) {
  state.blockhit = true;
  state.blockhitChance = 100;
  state.holdRightClick = false;
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.buttonAt(250, MouseButton::left, false);  // inside row 1's hold, 248..255
  sim.runUntil(2'000);

  // The lone release and row 1 each get their blockhit right click.
  EXPECT_EQ(kinds(), (std::vector<MouseMessage>{leftUp, rightDown, rightUp, leftDown, leftUp,
                                                rightDown, rightUp}));
  const std::vector<sim::SimCall> stops = sim.calls(CallKind::stopClickSound);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].thread, "ClickThread");
  EXPECT_EQ(stops[0].atMs, messages().back().atMs);
}

TEST_F(ClickThreadTest, SwitchingTheClickerOffEndsTheBurstAtTheNextRowTopAndStopsTheSound) {
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.at(150, [this] { state.clickerEnabled = false; });  // in row 2's gap
  sim.runUntil(3'000);

  const std::vector<Message> sent = messages();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent.back().atMs, 174);
  EXPECT_EQ(sent.back().message, leftUp);
  EXPECT_EQ(callTimes(CallKind::stopClickSound), std::vector<std::int64_t>{174});
}

// The toggle key rings for a pass at once: the clicker rests while off.
TEST_F(ClickThreadTest, SwitchingTheClickerOnWhileHeldStartsWithTheLoneRelease) {
  state.clickerEnabled = false;
  startHookThread();
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.keyAt(120, {.keyDown = true, .virtualKey = 0x47, .scanCode = kDefaults.toggleKeyScanCode});
  sim.runUntil(400);

  const std::vector<Message> sent = messages();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, leftUp);
  EXPECT_GE(sent[0].atMs, 120 + 30);
  EXPECT_LE(sent[0].atMs, 120 + 79);
  EXPECT_EQ(sent[1].message, leftDown);
}

TEST_F(ClickThreadTest, WithTheClickerOffPassesComeSeldomAndStartNothing) {
  state.clickerEnabled = false;
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.runUntil(1'500);

  EXPECT_TRUE(messages().empty());
  // The first pass at 50 ms, then one a second.
  EXPECT_EQ(callTimes(CallKind::walkWindows), (std::vector<std::int64_t>{50, 1050}));
}

struct TargetCase {
  const char* name;
  bool onlyMinecraft;
  WindowHandle foreground;
  bool clicks;
};

class ClickTargetTest : public ClickThreadTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(ClickTargetTest, ClicksOnlyAcceptedForegroundWindows) {
  const TargetCase& c = GetParam();
  state.onlyMinecraft = c.onlyMinecraft;
  sim.setForegroundWindow(c.foreground);
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.runUntil(500);

  const std::vector<Message> sent = messages();
  EXPECT_EQ(!sent.empty(), c.clicks);
  for (const Message& message : sent) EXPECT_EQ(message.window, c.foreground);
  EXPECT_EQ(state.minecraftWindow.load(), kGameWindow);
  EXPECT_EQ(state.lunarClientWindow.load(), kLunarWindow);
}

INSTANTIATE_TEST_SUITE_P(Windows, ClickTargetTest,
                         ::testing::Values(TargetCase{"gameOnly_game", true, kGameWindow, true},
                                           TargetCase{"gameOnly_lunar", true, kLunarWindow, true},
                                           TargetCase{"gameOnly_other", true, kOtherWindow, false},
                                           TargetCase{"any_other", false, kOtherWindow, true},
                                           TargetCase{"any_own", false, kOwnWindow, false},
                                           TargetCase{"gameOnly_own", true, kOwnWindow, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClickThreadTest, OpenInventoryPausesWithoutSpinningAndClosingResumesAtRowZero) {
  state.workInInventory = false;
  holdLeftFrom(10);
  startClickThread();
  sim.at(140, [this] { state.inventoryOpen = true; });  // in row 2's gap
  sim.at(400, [this] { state.inventoryOpen = false; });
  sim.runUntil(600);

  // Row 2 finishes; nothing is sent while the inventory is open.
  for (const Message& message : messages())
    EXPECT_TRUE(message.atMs <= 174 || message.atMs > 400) << message.atMs;

  ClickReplay expected(kSeed);
  std::vector<std::int32_t> want{expected.pendingRelease()};
  for (std::size_t row : {1, 2, 0, 1}) {
    want.push_back(expected.gap(clickDelayTable[row], 0));
    want.push_back(expected.hold(clickDelayTable[row], 0));
  }
  std::vector<std::int32_t> got = clickWaits();
  const auto pauseBegin = got.begin() + 5;
  const auto pauseEnd = std::find_if(pauseBegin, got.end(), [](auto ms) { return ms != 1; });
  // One re-test per millisecond of the pause.
  EXPECT_GE(pauseEnd - pauseBegin, 400 - 174 - 1);
  got.erase(pauseBegin, pauseEnd);
  ASSERT_GE(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
}

TEST_F(ClickThreadTest, FirstBlockhitAfterARealRightPressIsALoneReleaseThenFullRightClicks) {
  state.blockhit = true;
  state.blockhitChance = 100;
  startClickerWorkers();
  sim.buttonAt(5, MouseButton::right, true);
  sim.buttonAt(10, MouseButton::left, true);
  sim.runUntil(700);

  const std::vector<Message> sent = messages();
  ASSERT_GE(sent.size(), 8u);
  const std::vector<MouseMessage> want{leftUp,    rightUp, leftDown, leftUp,
                                       rightDown, rightUp, leftDown, leftUp};
  const std::vector<MouseMessage> got = kinds();
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  EXPECT_GE(sent[1].atMs - sent[0].atMs, 10);
  EXPECT_LE(sent[1].atMs - sent[0].atMs, 24);
  EXPECT_GE(sent[4].atMs - sent[3].atMs, 25);
  EXPECT_LE(sent[4].atMs - sent[3].atMs, 94);
  EXPECT_GE(sent[5].atMs - sent[4].atMs, 25);
  EXPECT_LE(sent[5].atMs - sent[4].atMs, 94);
  EXPECT_EQ(sent[5].point, sent[4].point);
  EXPECT_FALSE(state.rightPressPending);
}

struct BlockhitGateCase {
  const char* name;
  bool holdRightClick;
  bool rightHeld;
  std::int32_t chance;
  bool everyRow;  // otherwise never
};

class BlockhitGateTest : public ClickThreadTest,
                         public ::testing::WithParamInterface<BlockhitGateCase> {};

TEST_P(BlockhitGateTest, RightClicksFollowRowsOnlyWhenTheGateAndChanceAllow) {
  const BlockhitGateCase& c = GetParam();
  state.blockhit = true;
  state.blockhitChance = c.chance;
  state.holdRightClick = c.holdRightClick;
  holdLeftFrom(10);
  if (c.rightHeld) sim.at(10, [this] { state.rightButtonDown = true; });
  startClickThread();
  sim.runUntil(3'000);

  const std::vector<MouseMessage> sent = kinds();
  const auto lefts = std::count(sent.begin(), sent.end(), leftUp);
  const auto rights = std::count(sent.begin(), sent.end(), rightDown);
  ASSERT_GT(lefts, 10);
  if (c.everyRow) {
    EXPECT_GE(rights, lefts - 1);  // the last row's right click may still be on its way
    EXPECT_LE(rights, lefts);
  } else {
    EXPECT_EQ(rights, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gates, BlockhitGateTest,
    ::testing::Values(BlockhitGateCase{"holdGate_rightUp", true, false, 100, false},
                      BlockhitGateCase{"holdGate_rightHeld", true, true, 100, true},
                      BlockhitGateCase{"noGate", false, false, 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct JitterCase {
  std::int32_t strength;
  std::set<std::int32_t> offsets;
};

std::set<std::int32_t> range(std::int32_t from, std::int32_t to) {
  std::set<std::int32_t> values;
  for (std::int32_t v = from; v <= to; ++v) values.insert(v);
  return values;
}

class JitterTest : public ClickThreadTest, public ::testing::WithParamInterface<JitterCase> {};

TEST_P(JitterTest, EachPressIsMovedByAnOffsetWhoseSignFollowsItsSize) {
  const JitterCase& c = GetParam();
  state.jitterSimulation = true;
  state.jitterStrength = c.strength;
  holdLeftFrom(10);
  startClickThread();
  sim.runUntil(20'000);

  // Each move is relative to the cursor read just before it; the press then
  // carries the moved position.
  std::set<std::int32_t> seen;
  ScreenPoint base;
  ScreenPoint moved;
  bool sawMove = false;
  int presses = 0;
  for (const sim::SimCall& call : sim.calls()) {
    if (call.kind == CallKind::readCursor && !sawMove) base = call.point;
    if (call.kind == CallKind::moveCursor) {
      EXPECT_TRUE(c.offsets.contains(call.point.x - base.x)) << call.point.x - base.x;
      EXPECT_TRUE(c.offsets.contains(call.point.y - base.y)) << call.point.y - base.y;
      seen.insert(call.point.x - base.x);
      seen.insert(call.point.y - base.y);
      moved = call.point;
      sawMove = true;
    }
    if (call.kind == CallKind::sendMouseMessage && call.message == leftDown) {
      ASSERT_TRUE(sawMove);
      EXPECT_EQ(call.point, moved);
      ++presses;
      sawMove = false;
    }
  }
  EXPECT_GT(presses, 100);
  EXPECT_EQ(seen, c.offsets);  // every allowed offset turns up over this many presses
}

INSTANTIATE_TEST_SUITE_P(Strengths, JitterTest,
                         ::testing::Values(JitterCase{1, {0}}, JitterCase{5, {0, -1, -2, 3, 4}},
                                           JitterCase{20, [] {
                                                        auto v = range(-10, 0);
                                                        v.merge(range(11, 19));
                                                        return v;
                                                      }()}));

TEST_F(ClickThreadTest, OutOfRangeSettingsAreClampedRatherThanDividingByZero) {
  state.upScaleFactor = -40;
  state.jitterSimulation = true;
  state.jitterStrength = 0;
  holdLeftFrom(10);
  startClickThread();
  sim.runUntil(2'000);

  ClickReplay expected(kSeed);
  std::vector<std::int32_t> want{expected.pendingRelease()};
  for (std::size_t row : {1, 2, 3}) {
    want.push_back(expected.gap(clickDelayTable[row], 0));
    expected.draw();  // jitter x
    expected.draw();  // jitter y
    want.push_back(expected.hold(clickDelayTable[row], 0));
  }
  const std::vector<std::int32_t> got = clickWaits();
  ASSERT_GE(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  for (const sim::SimCall& move : sim.calls(CallKind::moveCursor)) EXPECT_EQ(move.point, kCursor);
}

// Reading every title is the dearest part of a pass: the game windows are
// looked up when the window in front changes, else once a second.
TEST_F(ClickThreadTest, GameWindowsAreLookedUpWhenTheFrontChangesAndOnceASecond) {
  startClickerWorkers();
  sim.at(520, [this] { sim.setForegroundWindow(kOtherWindow); });
  sim.at(700, [this] {
    sim.setWindows({{kOtherWindow, 12, "Notes"}, {kLunarWindow, 14, "Lunar Client (1.8.9)"}});
  });
  sim.runUntil(1'600);
  EXPECT_EQ(callTimes(CallKind::walkWindows), (std::vector<std::int64_t>{50, 550, 1550}));
  EXPECT_EQ(state.minecraftWindow.load(), WindowHandle::none);  // closed at 700
}

// Input to an elevated game never reaches Norvex, so no burst would ever show
// a refusal: the notice follows the window in front, buttons or not, and with
// the clicker off too (its toggle key is what the game swallows).
// The panel behind the game is woken at each change, so that it shows it.
TEST_F(ClickThreadTest, TheNoticeFollowsAnElevatedGameInFrontWithoutAnyClick) {
  std::atomic<int> panelWakes{0};
  sim.setPanelWaker([&] { panelWakes.fetch_add(1, std::memory_order_relaxed); });
  state.clickerEnabled = false;
  sim.elevateWindow(kGameWindow);
  startClickerWorkers();
  sim.runUntil(60);
  EXPECT_TRUE(state.targetRefusesClicks.load());
  EXPECT_EQ(panelWakes.load(), 1);
  // With the clicker off, a pass comes once a second.
  sim.at(100, [this] { sim.setForegroundWindow(kOwnWindow); });
  sim.runUntil(1'100);
  EXPECT_FALSE(state.targetRefusesClicks.load());
  EXPECT_EQ(panelWakes.load(), 2);
  sim.at(1'200, [this] { sim.setForegroundWindow(kGameWindow); });
  sim.runUntil(2'100);
  EXPECT_TRUE(state.targetRefusesClicks.load());
  EXPECT_EQ(panelWakes.load(), 3);
  EXPECT_TRUE(messages().empty());
  sim.setPanelWaker({});
}

// An elevated game drops the messages; the stream goes out as it would
// anyway, the panel's flag follows the last message, and stderr says it once.
TEST_F(ClickThreadTest, RefusedClicksAreFlaggedAndSaidOnceWhileTheStreamGoesOn) {
  sim.refuseMessagesTo(kGameWindow);
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  testing::internal::CaptureStderr();
  sim.runUntil(231);
  EXPECT_TRUE(state.targetRefusesClicks.load());
  const std::vector<std::int64_t> refusedTimes = callTimes(CallKind::sendMouseMessage);

  sim.at(240, [this] { sim.refuseMessagesTo(WindowHandle::none); });
  sim.runUntil(400);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(state.targetRefusesClicks.load());

  // The same times as when the game takes them (the first test above).
  EXPECT_EQ(refusedTimes, (std::vector<std::int64_t>{84, 123, 130, 160, 174, 201, 230}));
  EXPECT_GT(messages().size(), refusedTimes.size());
  const std::string line = "runs as administrator";
  const std::size_t first = said.find(line);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
}

// A game that hitches for longer than the time-out: each message it does not
// take in time costs that click only (its press goes on to its release at
// once), the burst and its sound go on, and clicks reach it again in the same
// hold as soon as it answers; it is no refusal.
TEST_F(ClickThreadTest, AGameThatStopsAnsweringGetsClicksAgainInTheSameHold) {
  state.playSound = true;
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.at(100, [this] { sim.stallMessagesTo(kGameWindow); });
  sim.at(1'600, [this] { sim.stallMessagesTo(WindowHandle::none); });
  testing::internal::CaptureStderr();
  sim.runUntil(3'000);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("administrator"), std::string::npos);
  EXPECT_FALSE(state.targetRefusesClicks.load());
  EXPECT_TRUE(state.burstRunning.load()) << "the stall ended the burst";

  const std::vector<std::int64_t> stops = callTimes(CallKind::stopClickSound);
  EXPECT_TRUE(std::none_of(stops.begin(), stops.end(), [](std::int64_t t) { return t >= 100; }))
      << "the sound stopped with the stall";

  std::vector<Message> during, after;
  for (const Message& m : messages()) {
    if (m.atMs >= 100 && m.atMs < 1'600) during.push_back(m);
    if (m.atMs >= 1'600) after.push_back(m);
  }
  // The rhythm goes on through the stall, each timed-out press released at once.
  ASSERT_GT(during.size(), 10u);
  for (std::size_t i = 0; i + 1 < during.size(); ++i)
    if (during[i].message == leftDown) {
      EXPECT_EQ(during[i + 1].message, leftUp) << i;
      EXPECT_EQ(during[i + 1].atMs, during[i].atMs) << i;
    }
  // Answering again, it gets whole clicks at the rhythm's pace without a new press.
  ASSERT_GT(after.size(), 20u);
  if (after.front().message == leftUp) after.erase(after.begin());
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(after[i].message, i % 2 == 0 ? leftDown : leftUp) << i;
  for (std::size_t i = 0; i + 1 < after.size(); i += 2)
    EXPECT_GT(after[i + 1].atMs, after[i].atMs) << "a press of the answering game is held " << i;
}

}  // namespace
}  // namespace norvex::test
