#include "tests/x11/logging_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "engine/start_workers.h"
#include "engine/state/clicker_state.h"
#include "tests/support/clock.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/wait.h"

namespace norvex::test {
namespace {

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
  call.atUs = monotonicMicroseconds();
  std::lock_guard lock(mutex_);
  clickCalls_.push_back(call);
}

void LoggingPlatform::sleepMs(std::int32_t ms) {
  logFromClickThread({ClickCallKind::sleep, ms});
  inner_.sleepMs(ms);
}

// Logged like any wait, but kept on the backend's schedule as in the program.
void LoggingPlatform::sleepOnScheduleMs(std::int32_t ms) {
  logFromClickThread({ClickCallKind::sleep, ms});
  inner_.sleepOnScheduleMs(ms);
}

void LoggingPlatform::waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) {
  logFromClickThread({ClickCallKind::rest, maxMs});
  inner_.waitForDoorbell(doorbell, maxMs);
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

std::vector<ClickCall> LoggingPlatform::clickCalls() const {
  std::lock_guard lock(mutex_);
  return clickCalls_;
}

std::vector<ClickCall> LoggingPlatform::sends() const {
  std::vector<ClickCall> sends;
  for (const ClickCall& call : clickCalls())
    if (call.kind == ClickCallKind::send) sends.push_back(call);
  return sends;
}

WorkersInThisProcess::WorkersInThisProcess(LoggingPlatform& platform) {
  gateThread_ = std::thread([this, &platform] {
    Workers workers(clickerState, platform);
    gateOpen_ = workers.waitForStartGate() == StartGate::opened;
    std::unique_lock lock(mutex_);
    ending_.wait(lock, [this] { return end_; });
  });
  listening_ = waitUntil([&] {
    pressKey("Shift_L");
    return waitUntil([&] { return platform.keyEvents() > 0; }, 300ms);
  });
}

WorkersInThisProcess::~WorkersInThisProcess() {
  clickerState.endRequested = true;
  {
    std::lock_guard lock(mutex_);
    end_ = true;
  }
  ending_.notify_all();
  gateThread_.join();
}

}  // namespace norvex::test
