#include "engine/start_workers.h"

#include <optional>

#include "engine_fixture.h"
#include "platform/key_codes.h"

namespace norvex::test {
namespace {

KeyEvent insertDown() {
  return {true, false, kVkInsert, 0x52};
}
KeyEvent toggleDown() {
  return {true, false, 'G', 0x22};
}

class StartWorkersTest : public EngineTest {
 protected:
  StartWorkersTest() { state.clickerEnabled = false; }

  // The program's main thread: the workers, the gate, then the window's
  // time (until endAtMs), then the workers' end.
  void startMain(std::int64_t endAtMs = 1'000'000) {
    threads.push_back(sim.startNamedThread("main", [this, endAtMs] {
      workers.emplace(state, trace, sim);
      gate = workers->waitForStartGate();
      returnedAtMs = sim.now();
      if (gate == StartGate::opened) sim.sleepMs(std::int32_t(endAtMs - sim.now()));
      workers.reset();
      endedAtMs = sim.now();
    }));
  }
  ~StartWorkersTest() override {
    sim.stop();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    workers.reset();
  }
  bool clickThreadRan() const {
    for (const sim::SimCall& call : sim.calls())
      if (call.thread == "ClickThread") return true;
    return false;
  }

  std::int64_t firstClickThreadCallMs() const {
    for (const sim::SimCall& call : sim.calls())
      if (call.thread == "ClickThread" && call.kind != sim::CallKind::sleep) return call.atMs;
    return -1;
  }

  std::optional<Workers> workers;
  std::optional<StartGate> gate;
  std::int64_t returnedAtMs = -1;
  std::int64_t endedAtMs = -1;
};

TEST_F(StartWorkersTest, WithoutInsertOnlyTheInputWorkersRun) {
  startMain();
  sim.keyAt(100, toggleDown());  // works before the gate
  sim.runUntil(5'000);
  EXPECT_FALSE(gate.has_value());
  EXPECT_FALSE(clickThreadRan());
  EXPECT_TRUE(state.clickerEnabled);
  // The gate's waiter sleeps until something rings for it: no polling.
  for (const sim::SimCall& call : sim.calls())
    EXPECT_NE(call.thread, "main") << "at " << call.atMs << " ms";
}

TEST_F(StartWorkersTest, InsertOpensTheGateAtOnceAndTheClickThreadSeesEarlierToggles) {
  startMain();
  sim.keyAt(100, toggleDown());
  sim.keyAt(300, insertDown());
  sim.runUntil(299);
  EXPECT_FALSE(gate.has_value());
  EXPECT_FALSE(clickThreadRan());
  sim.runUntil(301);
  EXPECT_TRUE(clickThreadRan());
  ASSERT_EQ(gate, StartGate::opened);
  EXPECT_EQ(returnedAtMs, 300);
  // Its first pass, 50 ms after its start.
  sim.runUntil(400);
  EXPECT_EQ(firstClickThreadCallMs(), 350);

  // Holding the button over the game now gives clicks: the click thread saw the toggle.
  sim.buttonAt(350, MouseButton::left, true);
  sim.runUntil(1'000);
  EXPECT_FALSE(messages().empty());
}

TEST_F(StartWorkersTest, InsertBeforeTheGatePassesWithoutAGateWait) {
  state.insertPressed = true;
  startMain();
  sim.runUntil(100);
  ASSERT_EQ(gate, StartGate::opened);
  EXPECT_EQ(returnedAtMs, 0);
  EXPECT_EQ(firstClickThreadCallMs(), 50);
}

TEST_F(StartWorkersTest, AKeyboardThatCannotBeWatchedEndsTheWaitInsteadOfHangingForever) {
  sim.failKeyboardHook("no keyboard here");
  startMain();
  sim.runUntil(1'000);
  EXPECT_TRUE(state.keyboardHookFailed);
  EXPECT_EQ(gate, StartGate::keyboardUnwatchable);
  EXPECT_FALSE(clickThreadRan());
  EXPECT_GE(endedAtMs, 0) << "the input workers were not joined";
}

// The end of the program: each worker honours the request and is joined,
// wherever it was. A burst finishes the click in hand, so the game is never
// left with the button down, and the sound stops.
TEST_F(StartWorkersTest, EndingTheWorkersMidBurstFinishesTheClickAndJoinsEveryOne) {
  state.insertPressed = true;
  state.clickerEnabled = true;
  state.playSound = true;
  sim.buttonAt(200, MouseButton::left, true);
  startMain(1'234);
  sim.runUntil(5'000);
  ASSERT_GE(endedAtMs, 1'234) << "a worker was not joined";
  EXPECT_LT(endedAtMs, 1'234 + 500);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().message, MouseMessage::leftUp);
  const std::vector<sim::SimCall> stops = sim.calls(sim::CallKind::stopClickSound);
  ASSERT_FALSE(stops.empty());
  EXPECT_GE(stops.back().atMs, messages().back().atMs);
}

// As the program asks for its end: the flag, then the gate's doorbell.
TEST_F(StartWorkersTest, AnEndAskedForBeforeInsertEndsTheGateWaitAndEveryWorker) {
  startMain();
  sim.at(700, [this] {
    state.endRequested = true;
    sim.ringDoorbell(Doorbell::startGate);
  });
  sim.runUntil(5'000);
  EXPECT_EQ(gate, StartGate::endRequested);
  EXPECT_EQ(returnedAtMs, 700);
  EXPECT_FALSE(clickThreadRan());
  EXPECT_GE(endedAtMs, 700);
}

// The first Insert as only a Windows hotkey shows it (an elevated game in
// front hides its key from the hook): the gate opens once, and the key is no
// toggle even where the toggle key is Insert.
TEST_F(StartWorkersTest, AStartSignalWithoutAKeyOpensTheGate) {
  state.toggleKeyScanCode = 0x52;
  startMain();
  sim.keyAt(300, {.keyDown = true, .virtualKey = kVkInsert, .startGateOnly = true});
  sim.runUntil(400);
  ASSERT_EQ(gate, StartGate::opened);
  EXPECT_EQ(returnedAtMs, 300);
  EXPECT_FALSE(state.clickerEnabled);
}

}  // namespace
}  // namespace norvex::test
