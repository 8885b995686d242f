/*
 * Wraps another platform so tests can see what the engine's click thread does. Threads started in
 * the click role set a thread-local flag, and each mouse send or sound stop made on such a thread
 * is stamped with the monotonic clock and appended under the mutex. clickCalls merges those
 * entries with the trace's waits into one list ordered by time, and sends filters that list. Key
 * events passing through the hook are counted. WorkersInThisProcess runs the workers on a thread
 * that waits at the start gate and then parks until the destructor wakes and joins it.
 */
#include "tests/x11/logging_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "engine/clicker/click_trace.h"
#include "engine/start_workers.h"
#include "engine/state/clicker_state.h"
#include "tests/support/child_process.h"
#include "tests/support/clock.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/wait.h"

namespace norvex::test {
namespace {

// Set only inside the wrapped body, so calls from any other thread, the test's own included, are
// never logged.
thread_local bool onClickThread = false;

}  // namespace

std::thread LoggingPlatform::startThread(ThreadRole role, std::function<void()> body) {
  const bool clickThread = role == ThreadRole::click;
  return inner_.startThread(role, [clickThread, body = std::move(body)] {
    onClickThread = clickThread;
    body();
  });
}

void LoggingPlatform::logFromClickThread(ClickCall call) {
  if (!onClickThread) return;
  call.atNs = monotonicNs();
  std::lock_guard lock(mutex_);
  clickCalls_.push_back(call);
}

MessageDelivery LoggingPlatform::sendMouseMessage(WindowHandle window, MouseMessage message,
                                                  ScreenPoint at) {
  logFromClickThread({ClickCallKind::send, 0, message, window, at});
  return inner_.sendMouseMessage(window, message, at);
}

void LoggingPlatform::stopClickSound() {
  logFromClickThread({ClickCallKind::stopSound});
  inner_.stopClickSound();
}

KeyboardHookEnd LoggingPlatform::runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                                 std::string& whyNot) {
  return inner_.runKeyboardHook(
      [this, &onKey](const KeyEvent& event) {
        ++keyEvents_;
        onKey(event);
      },
      whyNot);
}

// The waits come from the click thread's own record; both clocks are the
// monotonic one, and each entry is stamped as the thread makes it, so the
// merge by time is the thread's order.
std::vector<ClickCall> LoggingPlatform::clickCalls() const {
  std::vector<ClickCall> calls;
  for (const ClickWaitRecord& wait : trace_.since(0)) {
    // Fresh-sample waits count as rests along with doorbell waits; every other wait kind becomes a
    // sleep.
    const bool rest = wait.kind == ClickWait::rest || wait.kind == ClickWait::freshSample;
    calls.push_back({.kind = rest ? ClickCallKind::rest : ClickCallKind::sleep,
                     .sleepMs = wait.requestedMs,
                     .atNs = wait.startNs});
  }
  {
    std::lock_guard lock(mutex_);
    calls.insert(calls.end(), clickCalls_.begin(), clickCalls_.end());
  }
  // Trace entries go in first, so on equal stamps the stable sort keeps them ahead of the logged
  // calls.
  std::stable_sort(calls.begin(), calls.end(),
                   [](const ClickCall& a, const ClickCall& b) { return a.atNs < b.atNs; });
  return calls;
}

std::vector<ClickCall> LoggingPlatform::sends() const {
  std::vector<ClickCall> sends;
  for (const ClickCall& call : clickCalls())
    if (call.kind == ClickCallKind::send) sends.push_back(call);
  return sends;
}

WorkersInThisProcess::WorkersInThisProcess(LoggingPlatform& platform, ClickerState& state,
                                           ClickWaitTrace& trace)
    : state_(state) {
  gateThread_ = std::thread([this, &platform, &trace] {
    Workers workers(state_, trace, platform);
    // The Workers object stays alive after the gate wait, until end_ is set.
    gateOpen_ = workers.waitForStartGate() == StartGate::opened;
    std::unique_lock lock(mutex_);
    ending_.wait(lock, [this] { return end_; });
  });
  // Holds false if this process's hook does not listen in time; the constructor returns either
  // way.
  listening_ = waitUntil([] { return keyboardHookListens(getpid()); });
}

WorkersInThisProcess::~WorkersInThisProcess() {
  state_.endRequested = true;
  {
    std::lock_guard lock(mutex_);
    end_ = true;
  }
  ending_.notify_all();
  gateThread_.join();
}

}  // namespace norvex::test
