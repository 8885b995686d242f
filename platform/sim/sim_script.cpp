// The test's side of the simulated desktop: how it is set up, the input a
// test scripts on the virtual clock, and the clock's advance.
#include <algorithm>
#include <utility>

#include "platform/sim/sim_platform.h"

namespace norvex::sim {

// --- Desktop set-up ---

void SimPlatform::setCalendarSeconds(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  calendarSeconds_ = seconds;
}

void SimPlatform::setForegroundWindow(WindowHandle window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void SimPlatform::setCursor(ScreenPoint point) {
  std::lock_guard lock(mutex_);
  cursor_ = point;
}

void SimPlatform::setCursorReadable(bool readable) {
  std::lock_guard lock(mutex_);
  cursorReadable_ = readable;
}

void SimPlatform::setWindows(std::vector<SimWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void SimPlatform::failKeyboardHook(std::string whyNot) {
  std::lock_guard lock(mutex_);
  hookFailure_ = std::move(whyNot);
}

void SimPlatform::refuseMessagesTo(WindowHandle window) {
  std::lock_guard lock(mutex_);
  refusing_ = window;
}

void SimPlatform::stallMessagesTo(WindowHandle window) {
  std::lock_guard lock(mutex_);
  stalling_ = window;
}

void SimPlatform::elevateWindow(WindowHandle window) {
  std::lock_guard lock(mutex_);
  elevated_ = window;
}

void SimPlatform::announceButtonChanges() {
  std::lock_guard lock(mutex_);
  buttonChangesAnnounced_ = true;
}

// --- Scripted input ---

void SimPlatform::at(std::int64_t timeMs, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  events_.emplace(timeMs, std::move(action));
}

void SimPlatform::buttonAt(std::int64_t timeMs, MouseButton button, bool down) {
  at(timeMs, [this, button, down] {
    std::lock_guard lock(mutex_);
    buttons_[button == MouseButton::left ? 0 : 1] = down;
    for (SimThread& thread : threads_) {
      if (!thread.waitingForButton || thread.finished) continue;
      thread.wakeAtMs = nowMs_;
      thread.order = nextOrder_++;
    }
  });
}

void SimPlatform::keyAt(std::int64_t timeMs, KeyEvent event) {
  at(timeMs, [this, event] {
    std::lock_guard lock(mutex_);
    if (hookDropped_) return;
    for (SimThread& thread : threads_) {
      if (!thread.waitingForKey || thread.finished) continue;
      thread.keys.push_back(event);
      thread.wakeAtMs = nowMs_;
      thread.order = nextOrder_++;
    }
  });
}

void SimPlatform::loseKeyboardHookAt(std::int64_t droppedMs, std::int64_t noticedMs) {
  at(droppedMs, [this] {
    std::lock_guard lock(mutex_);
    hookDropped_ = true;
  });
  at(noticedMs, [this] {
    std::lock_guard lock(mutex_);
    for (SimThread& thread : threads_) {
      if (!thread.waitingForKey || thread.finished) continue;
      thread.hookLost = true;
      thread.wakeAtMs = nowMs_;
      thread.order = nextOrder_++;
    }
  });
}

int SimPlatform::keyboardHookInstalls() const {
  std::lock_guard lock(mutex_);
  return hookInstalls_;
}

void SimPlatform::runUntil(std::int64_t timeMs) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::int64_t eventAt = events_.empty() ? kNever : events_.begin()->first;
    SimThread* next = nullptr;
    for (SimThread& thread : threads_) {
      if (thread.finished || thread.wakeAtMs == kNever) continue;
      if (!next || thread.wakeAtMs < next->wakeAtMs ||
          (thread.wakeAtMs == next->wakeAtMs && thread.order < next->order))
        next = &thread;
    }
    const std::int64_t threadAt = next ? next->wakeAtMs : kNever;
    const std::int64_t earliest = std::min(eventAt, threadAt);
    if (earliest > timeMs) {
      nowMs_ = std::max(nowMs_, timeMs);
      return;
    }
    nowMs_ = std::max(nowMs_, earliest);
    if (eventAt <= threadAt) {
      auto action = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      lock.unlock();
      action();
      lock.lock();
      continue;
    }
    next->wakeAtMs = kNever;
    running_ = next;
    turnChanged_.notify_all();
    turnChanged_.wait(lock, [this] { return running_ == nullptr; });
  }
}

std::int64_t SimPlatform::now() const {
  std::lock_guard lock(mutex_);
  return nowMs_;
}

std::vector<SimCall> SimPlatform::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<SimCall> SimPlatform::calls(CallKind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<SimCall> matching;
  for (const SimCall& call : calls_)
    if (call.kind == kind) matching.push_back(call);
  return matching;
}

ScreenPoint SimPlatform::cursor() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

}  // namespace norvex::sim
