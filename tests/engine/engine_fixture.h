#pragma once

// Runs the real worker bodies on the simulated desktop and reads back what
// they did.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/clicker/click_thread.h"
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
    threads.push_back(sim.startThread(ThreadRole::click, [this] { runClickThread(state, sim); }));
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
  // Durations of the click thread's sleeps, in order, without the poll
  // passes' waits (those are the ones followed by a foreground read; of the
  // others only the inventory's re-test is, at a row top).
  std::vector<std::int32_t> clickWaits() const {
    std::vector<sim::SimCall> own;
    for (const sim::SimCall& call : sim.calls())
      if (call.thread == "ClickThread") own.push_back(call);
    std::vector<std::int32_t> waits;
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (own[i].kind != sim::CallKind::sleep) continue;
      const bool pollWait = i + 1 < own.size() &&
                            own[i + 1].kind == sim::CallKind::foregroundWindow &&
                            own[i].sleepMs != kInventoryRetestMs;
      if (!pollWait) waits.push_back(own[i].sleepMs);
    }
    return waits;
  }
  std::vector<std::int64_t> callTimes(sim::CallKind kind) const {
    std::vector<std::int64_t> times;
    for (const sim::SimCall& call : sim.calls(kind)) times.push_back(call.atMs);
    return times;
  }

  ClickerState state;
  sim::SimPlatform sim;
  std::vector<std::thread> threads;
};

}  // namespace norvex::test
