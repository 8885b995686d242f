#include "engine/start_workers.h"

#include <optional>

#include "engine_fixture.h"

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

  void startMain() {
    threads.push_back(sim.startThread("main", [this] {
      workers = startWorkers(state, sim);
      returnedAtMs = sim.now();
    }));
  }
  ~StartWorkersTest() override {
    sim.stop();
    if (workers) {
      workers->keyboardHookThread.join();
      workers->inputPollThread.join();
      if (workers->clickThread.joinable()) workers->clickThread.join();
    }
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
  std::int64_t returnedAtMs = -1;
};

TEST_F(StartWorkersTest, WithoutInsertOnlyTheInputWorkersRun) {
  startMain();
  sim.keyAt(100, toggleDown());  // works before the gate
  sim.runUntil(5'000);
  EXPECT_FALSE(workers.has_value());
  EXPECT_FALSE(clickThreadRan());
  EXPECT_TRUE(state.clickerEnabled);
  // The gate is re-tested every 200 ms.
  std::vector<std::int64_t> gateTimes;
  for (const sim::SimCall& call : sim.calls(sim::CallKind::sleep))
    if (call.thread == "main") gateTimes.push_back(call.atMs);
  ASSERT_GE(gateTimes.size(), 20u);
  for (std::size_t i = 1; i < gateTimes.size(); ++i)
    EXPECT_EQ(gateTimes[i] - gateTimes[i - 1], kStartGatePollMs);
}

TEST_F(StartWorkersTest, InsertOpensTheGateAtTheNextTestAndTheClickThreadSeesEarlierToggles) {
  startMain();
  sim.keyAt(100, toggleDown());
  sim.keyAt(300, insertDown());
  sim.runUntil(399);
  EXPECT_FALSE(workers.has_value());
  EXPECT_FALSE(clickThreadRan());
  sim.runUntil(401);
  EXPECT_TRUE(clickThreadRan());
  // The window waits for the click thread's first pass, 50 ms after its start.
  EXPECT_FALSE(workers.has_value());
  sim.runUntil(500);
  ASSERT_TRUE(workers.has_value());
  EXPECT_TRUE(workers->clickThread.joinable());
  EXPECT_EQ(firstClickThreadCallMs(), 450);
  EXPECT_GE(returnedAtMs, firstClickThreadCallMs());

  // Holding the button over the game now gives clicks: the click thread saw the toggle.
  sim.buttonAt(450, MouseButton::left, true);
  sim.runUntil(1'000);
  EXPECT_FALSE(messages().empty());
}

TEST_F(StartWorkersTest, InsertBeforeTheGatePassesWithoutAGateWait) {
  state.insertPressed = true;
  startMain();
  sim.runUntil(100);
  ASSERT_TRUE(workers.has_value());
  // The only waits are for the click thread's first pass.
  for (const sim::SimCall& call : sim.calls(sim::CallKind::sleep))
    if (call.thread == "main") EXPECT_EQ(call.sleepMs, kClickThreadStartPollMs);
  EXPECT_EQ(firstClickThreadCallMs(), 50);
}

TEST_F(StartWorkersTest, AKeyboardThatCannotBeWatchedEndsTheWaitInsteadOfHangingForever) {
  sim.failKeyboardHook("no keyboard here");
  startMain();
  sim.runUntil(1'000);
  EXPECT_TRUE(state.keyboardHookFailed);
  EXPECT_FALSE(workers.has_value());
  EXPECT_FALSE(clickThreadRan());
}

}  // namespace
}  // namespace norvex::test
