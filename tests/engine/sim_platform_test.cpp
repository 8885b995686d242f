// The simulator is the ground the engine tests stand on: check that it keeps
// time and turns the way the tests assume.
#include "platform/sim/sim_platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvex::test {
namespace {

using sim::SimPlatform;

TEST(SimPlatform, ThreadsWakeInTimeOrderAndTimeOnlyMovesWhenAllSleep) {
  SimPlatform sim;
  std::vector<std::pair<std::int64_t, char>> wakes;
  auto a = sim.startNamedThread("a", [&] {
    for (;;) {
      sim.sleepMs(3);
      wakes.emplace_back(sim.now(), 'a');
    }
  });
  auto b = sim.startNamedThread("b", [&] {
    for (;;) {
      sim.sleepMs(5);
      wakes.emplace_back(sim.now(), 'b');
    }
  });
  sim.runUntil(10);
  EXPECT_EQ(sim.now(), 10);
  const std::vector<std::pair<std::int64_t, char>> expected{
      {3, 'a'}, {5, 'b'}, {6, 'a'}, {9, 'a'}, {10, 'b'}};
  EXPECT_EQ(wakes, expected);
  sim.stop();
  a.join();
  b.join();
}

TEST(SimPlatform, ScriptedActionsRunBeforeThreadsDueAtTheSameTime) {
  SimPlatform sim;
  bool seen = false;
  auto t = sim.startNamedThread("t", [&] {
    sim.sleepMs(4);
    seen = sim.isButtonDown(MouseButton::left);
    sim.sleepMs(100);
  });
  sim.buttonAt(4, MouseButton::left, true);
  sim.runUntil(5);
  EXPECT_TRUE(seen);
  sim.stop();
  t.join();
}

TEST(SimPlatform, KeyEventsReachTheHookThreadInOrder) {
  SimPlatform sim;
  std::vector<std::uint32_t> codes;
  auto hook = sim.startNamedThread("hook", [&] {
    std::string why;
    sim.runKeyboardHook([&](const KeyEvent& e) { codes.push_back(e.scanCode); }, why);
  });
  sim.keyAt(2, {.keyDown = true, .scanCode = 7});
  sim.keyAt(2, {.keyDown = true, .scanCode = 8});
  sim.keyAt(9, {.keyDown = false, .scanCode = 9});
  sim.runUntil(20);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{7, 8, 9}));
  sim.stop();
  hook.join();
}

}  // namespace
}  // namespace norvex::test
