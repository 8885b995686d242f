// The click thread's exact sequence of draws, replayed on an independent copy
// of its generator at a blockhit chance where both outcomes happen, with the
// jitter on; and the schedule its waits keep.
#include "click_replay.h"

#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"

namespace norvex::test {
namespace {

using enum MouseMessage;
using sim::CallKind;

constexpr std::int32_t kChance = 25;
constexpr std::int32_t kJitterStrength = 20;
constexpr std::size_t kRows = 300;

struct Send {
  MouseMessage message;
  ScreenPoint point;
  friend bool operator==(const Send&, const Send&) = default;
};

struct Replayed {
  std::vector<std::int32_t> waits;
  std::vector<ScreenPoint> moves;
  std::vector<Send> sends;
  int chanceDraws = 0;
  int chanceEqualDraws = 0;  // a draw equal to the chance: no blockhit
  int blockhits = 0;
};

struct BlockhitCase {
  const char* name;
  bool holdRightClick;
  bool rightHeld;
  bool rightPressPending;  // a real right press not yet answered
};

// What the click thread must do over the lone release and kRows rows.
Replayed replayBurst(const BlockhitCase& c) {
  ClickReplay random(kSeed);
  Replayed out;
  ScreenPoint cursor = kCursor;
  bool rightPending = c.rightPressPending;
  auto blockhitStep = [&] {
    if (c.holdRightClick && !c.rightHeld) return;  // the gate comes before the draw
    const std::int32_t draw = random.below(100);
    ++out.chanceDraws;
    out.chanceEqualDraws += draw == kChance;
    if (draw >= kChance) return;
    ++out.blockhits;
    if (rightPending) {
      out.waits.push_back(random.drawn(kBlockhitPendingReleaseWait));
      out.sends.push_back({rightUp, cursor});
      rightPending = false;
      return;
    }
    out.waits.push_back(random.drawn(kBlockhitWait));
    out.sends.push_back({rightDown, cursor});
    out.waits.push_back(random.drawn(kBlockhitWait));
    out.sends.push_back({rightUp, cursor});
  };

  out.waits.push_back(random.pendingRelease());
  out.sends.push_back({leftUp, cursor});
  blockhitStep();
  for (std::size_t k = 1; k <= kRows; ++k) {
    const ClickDelay& row = clickDelayTable[k % kClickDelayCount];
    out.waits.push_back(random.gap(row, 0));
    const std::int32_t x = random.below(kJitterStrength);  // x is drawn before y
    const std::int32_t y = random.below(kJitterStrength);
    const std::int32_t half = kJitterStrength / 2;
    cursor = {x <= half ? cursor.x - x : cursor.x + x, y <= half ? cursor.y - y : cursor.y + y};
    out.moves.push_back(cursor);
    out.sends.push_back({leftDown, cursor});
    out.waits.push_back(random.hold(row, 0));
    out.sends.push_back({leftUp, cursor});
    blockhitStep();
  }
  return out;
}

template <typename T>
void expectPrefix(const std::vector<T>& got, const std::vector<T>& want, const char* what) {
  ASSERT_GE(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_TRUE(got[i] == want[i]) << what << " differ first at " << i << " of " << want.size();
}

class BlockhitReplayTest : public EngineTest, public ::testing::WithParamInterface<BlockhitCase> {};

TEST_P(BlockhitReplayTest, DrawsFollowTheGeneratorExactlyAtAChanceBelowAHundred) {
  const BlockhitCase& c = GetParam();
  state.blockhit = true;
  state.blockhitChance = kChance;
  state.holdRightClick = c.holdRightClick;
  state.rightButtonDown = c.rightHeld;
  state.rightPressPending = c.rightPressPending;
  state.rightReleased = !c.rightPressPending;
  state.jitterSimulation = true;
  state.jitterStrength = kJitterStrength;
  holdLeftFrom(10);
  startClickThread();
  sim.runUntil(60'000);

  const Replayed want = replayBurst(c);
  if (c.holdRightClick && !c.rightHeld) {
    // The shut gate: the thread itself sent no right click at all.
    for (const Message& message : messages())
      EXPECT_TRUE(message.message == leftDown || message.message == leftUp) << message.atMs;
  } else {
    // The run must hold both outcomes and the edge between them, or a
    // misplaced comparison would go unseen.
    EXPECT_GT(want.blockhits, 0);
    EXPECT_LT(want.blockhits, want.chanceDraws);
    EXPECT_GT(want.chanceEqualDraws, 0);
  }

  std::vector<ScreenPoint> moves;
  for (const sim::SimCall& call : sim.calls(CallKind::moveCursor)) moves.push_back(call.point);
  std::vector<Send> sends;
  for (const Message& message : messages()) sends.push_back({message.message, message.point});
  expectPrefix(clickWaits(), want.waits, "waits");
  expectPrefix(moves, want.moves, "jitter moves");
  expectPrefix(sends, want.sends, "messages");
  if (c.rightPressPending) {
    EXPECT_FALSE(state.rightPressPending);
  }
}

INSTANTIATE_TEST_SUITE_P(Gates, BlockhitReplayTest,
                         ::testing::Values(BlockhitCase{"noGate", false, false, false},
                                           BlockhitCase{"rightHeldAfterARealPress", true, true,
                                                        true},
                                           BlockhitCase{"gateShut", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, EveryWaitOfTheClickThreadKeepsItsSchedule) {
  state.blockhit = true;
  state.blockhitChance = 100;
  state.holdRightClick = false;
  state.jitterSimulation = true;
  state.workInInventory = false;
  startClickerWorkers();
  sim.buttonAt(10, MouseButton::left, true);
  sim.at(400, [this] { state.inventoryOpen = true; });
  sim.at(800, [this] { state.inventoryOpen = false; });
  sim.runUntil(1'500);

  int waits = 0, retests = 0;
  for (const sim::SimCall& call : sim.calls(CallKind::sleep)) {
    if (call.thread != "ClickThread") continue;
    EXPECT_TRUE(call.onSchedule) << call.sleepMs << " ms at " << call.atMs;
    ++waits;
    retests += call.sleepMs == kInventoryRetestMs;
  }
  EXPECT_GT(waits, 20);
  EXPECT_GT(retests, 50);
  EXPECT_GT(messages().size(), 10u);
}

}  // namespace
}  // namespace norvex::test
