#pragma once

// Runs the real worker bodies on the simulated desktop and reads back what
// they did.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/clicker/click_thread.h"
#include "engine/clicker/click_trace.h"
#include "engine/input/input_poll.h"
#include "engine/input/keyboard_hook.h"
#include "engine/state/clicker_state.h"
#include "platform/sim/sim_platform.h"

namespace norvex::test {

inline constexpr WindowHandle kGameWindow{7};
inline constexpr WindowHandle kOtherWindow{8};
inline constexpr WindowHandle kOwnWindow{9};
inline constexpr ScreenPoint kCursor{100, 200};
inline constexpr std::int64_t kSeed = 1000;

struct Message {
  std::int64_t atMs;
  MouseMessage message;
  ScreenPoint point;
  WindowHandle window;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    sim.setCalendarSeconds(kSeed);
    sim.setWindows({{kOtherWindow, 12, "Notes"},
                    {kGameWindow, 11, "Minecraft 1.7.10"},
                    {kOwnWindow, 13, "Norvex"}});
    sim.setForegroundWindow(kGameWindow);
    sim.setCursor(kCursor);
    state.ownWindow = kOwnWindow;
    state.clickerEnabled = true;
  }

  ~EngineTest() override {
    sim.stop();
    for (std::thread& thread : threads) thread.join();
  }

  void startClickThread() {
    threads.push_back(
        sim.startThread(ThreadRole::click, [this] { runClickThread(state, trace, sim); }));
  }
  // What the poll thread does at a physical press, without running it.
  void holdLeftFrom(std::int64_t atMs) {
    sim.at(atMs, [this] {
      state.leftButtonDown = true;
      state.leftPressPending = true;
      state.leftReleased = false;
    });
  }
  void startPollThread() {
    threads.push_back(
        sim.startThread(ThreadRole::inputPoll, [this] { runInputPollThread(state, sim); }));
  }
  void startHookThread() {
    threads.push_back(
        sim.startThread(ThreadRole::keyboardHook, [this] { runKeyboardHookThread(state, sim); }));
  }
  void startClickerWorkers() {
    startPollThread();
    startClickThread();
  }

  std::vector<Message> messages() const {
    std::vector<Message> sent;
    for (const sim::SimCall& call : sim.calls(sim::CallKind::sendMouseMessage))
      sent.push_back({call.atMs, call.message, call.point, call.window});
    return sent;
  }
  std::vector<MouseMessage> kinds() const {
    std::vector<MouseMessage> sent;
    for (const Message& message : messages()) sent.push_back(message.message);
    return sent;
  }
  // The click thread's waits in a burst, in order, from its own record: the
  // rhythm's waits and the inventory's re-tests, not the waits between passes.
  std::vector<std::int32_t> clickWaits() const {
    std::vector<std::int32_t> waits;
    for (const ClickWaitRecord& wait : trace.since(0))
      if (endsInMessage(wait.kind) || wait.kind == ClickWait::inventory)
        waits.push_back(wait.requestedMs);
    return waits;
  }
  std::vector<std::int64_t> callTimes(sim::CallKind kind) const {
    std::vector<std::int64_t> times;
    for (const sim::SimCall& call : sim.calls(kind)) times.push_back(call.atMs);
    return times;
  }

  ClickerState state;
  ClickWaitTrace trace;
  sim::SimPlatform sim;
  std::vector<std::thread> threads;
};

}  // namespace norvex::test
