#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <utility>

namespace norvex::sim {
namespace {

thread_local const SimPlatform* tlsPlatform = nullptr;
thread_local void* tlsThread = nullptr;

}  // namespace

SimPlatform::SimPlatform() = default;

SimPlatform::~SimPlatform() {
  stop();
}

void SimPlatform::stop() {
  std::unique_lock lock(mutex_);
  stopped_ = true;
  turnChanged_.notify_all();
  turnChanged_.wait(lock, [this] {
    return std::all_of(threads_.begin(), threads_.end(),
                       [](const SimThread& thread) { return thread.finished; });
  });
}

SimPlatform::SimThread* SimPlatform::currentThread() const {
  return tlsPlatform == this ? static_cast<SimThread*>(tlsThread) : nullptr;
}

void SimPlatform::record(SimCall call) {
  std::lock_guard lock(mutex_);
  call.atMs = nowMs_;
  const SimThread* self = currentThread();
  call.thread = self ? self->name : "driver";
  calls_.push_back(std::move(call));
}

void SimPlatform::yieldTurn(std::unique_lock<std::mutex>& lock, SimThread& self) {
  running_ = nullptr;
  turnChanged_.notify_all();
  turnChanged_.wait(lock, [&] { return running_ == &self || stopped_; });
  if (stopped_) throw SimStopped{};
}

// --- Platform ---

std::thread SimPlatform::startThread(ThreadRole role, std::function<void()> body) {
  return startNamedThread(threadName(role), std::move(body));
}

std::thread SimPlatform::startNamedThread(std::string name, std::function<void()> body) {
  SimThread* self = nullptr;
  {
    std::lock_guard lock(mutex_);
    threads_.push_back(SimThread{std::move(name)});
    self = &threads_.back();
    self->wakeAtMs = nowMs_;
    self->order = nextOrder_++;
  }
  std::thread thread([this, self, body = std::move(body)] {
    tlsPlatform = this;
    tlsThread = self;
    bool mayRun = false;
    {
      std::unique_lock lock(mutex_);
      turnChanged_.wait(lock, [&] { return running_ == self || stopped_; });
      mayRun = !stopped_;
    }
    if (mayRun) {
      try {
        body();
      } catch (const SimStopped&) {
      }
    }
    std::lock_guard lock(mutex_);
    self->finished = true;
    for (SimThread& thread : threads_) {
      if (thread.joining != self) continue;
      thread.wakeAtMs = nowMs_;
      thread.order = nextOrder_++;
    }
    if (running_ == self) running_ = nullptr;
    turnChanged_.notify_all();
  });
  std::lock_guard lock(mutex_);
  self->id = thread.get_id();
  return thread;
}

void SimPlatform::joinThread(std::thread& thread) {
  SimThread* self = currentThread();
  if (self) {
    std::unique_lock lock(mutex_);
    SimThread* target = nullptr;
    for (SimThread& candidate : threads_)
      if (candidate.id == thread.get_id()) target = &candidate;
    try {
      while (target && !target->finished) {
        self->joining = target;
        self->wakeAtMs = kNever;
        yieldTurn(lock, *self);
      }
    } catch (const SimStopped&) {
      // Every simulated thread is ending now; the join below waits for it.
    }
    self->joining = nullptr;
  }
  thread.join();
}

void SimPlatform::sleepMs(std::int32_t ms) {
  sleepRecorded({.kind = CallKind::sleep, .sleepMs = ms});
}

void SimPlatform::sleepOnScheduleMs(std::int32_t ms) {
  sleepRecorded({.kind = CallKind::sleep, .sleepMs = ms, .onSchedule = true});
}

void SimPlatform::sleepRecorded(SimCall call) {
  const std::int32_t ms = call.sleepMs;
  record(std::move(call));
  if (ms <= 0) return;
  SimThread* self = currentThread();
  std::unique_lock lock(mutex_);
  if (!self) {
    // The driver itself: nothing else may run meanwhile, so time just moves on.
    nowMs_ += ms;
    return;
  }
  self->wakeAtMs = nowMs_ + ms;
  self->order = nextOrder_++;
  yieldTurn(lock, *self);
}

std::int64_t SimPlatform::calendarSeconds() {
  std::lock_guard lock(mutex_);
  return calendarSeconds_;
}

void SimPlatform::waitForButtonChange(std::int32_t maxMs) {
  SimThread* self = currentThread();
  std::unique_lock lock(mutex_);
  if (!buttonChangesAnnounced_ || !self) {
    lock.unlock();
    Platform::waitForButtonChange(maxMs);
    return;
  }
  self->wakeAtMs = nowMs_ + std::max(maxMs, 0);
  self->order = nextOrder_++;
  self->waitingForButton = true;
  yieldTurn(lock, *self);
  self->waitingForButton = false;
}

bool SimPlatform::samplesButtons() const {
  std::lock_guard lock(mutex_);
  return !buttonChangesAnnounced_;
}

void SimPlatform::waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) {
  const int index = static_cast<int>(doorbell);
  SimThread* self = currentThread();
  std::unique_lock lock(mutex_);
  if (!rung_[index] && self) {
    self->wakeAtMs = maxMs < 0 ? kNever : nowMs_ + maxMs;
    self->order = nextOrder_++;
    self->waitingForDoorbell = index;
    yieldTurn(lock, *self);
    self->waitingForDoorbell = -1;
  }
  rung_[index] = false;
}

void SimPlatform::ringDoorbell(Doorbell doorbell) {
  if (doorbell == Doorbell::panel) return Platform::ringDoorbell(doorbell);
  const int index = static_cast<int>(doorbell);
  std::lock_guard lock(mutex_);
  rung_[index] = true;
  for (SimThread& thread : threads_) {
    if (thread.waitingForDoorbell != index || thread.finished) continue;
    thread.wakeAtMs = nowMs_;
    thread.order = nextOrder_++;
  }
}

bool SimPlatform::isButtonDown(MouseButton button) {
  std::lock_guard lock(mutex_);
  return buttons_[button == MouseButton::left ? 0 : 1];
}

bool SimPlatform::readCursor(ScreenPoint& point) {
  bool readable = false;
  {
    std::lock_guard lock(mutex_);
    readable = cursorReadable_;
    if (readable) point = cursor_;
  }
  record({.kind = CallKind::readCursor, .point = point});
  return readable;
}

void SimPlatform::moveCursor(ScreenPoint point) {
  {
    std::lock_guard lock(mutex_);
    cursor_ = point;
  }
  record({.kind = CallKind::moveCursor, .point = point});
}

WindowHandle SimPlatform::foregroundWindow() {
  WindowHandle window;
  {
    std::lock_guard lock(mutex_);
    window = foreground_;
  }
  record({.kind = CallKind::foregroundWindow, .window = window});
  return window;
}

void SimPlatform::walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
  std::vector<SimWindow> windows;
  {
    std::lock_guard lock(mutex_);
    windows = windows_;
  }
  record({.kind = CallKind::walkWindows});
  for (const SimWindow& window : windows)
    if (!visit({window.window, window.processId, window.title})) return;
}

bool SimPlatform::windowHasMoreRights(WindowHandle window) {
  std::lock_guard lock(mutex_);
  return window != WindowHandle::none && window == elevated_;
}

MessageDelivery SimPlatform::sendMouseMessage(WindowHandle window, MouseMessage message,
                                              ScreenPoint at) {
  record({.kind = CallKind::sendMouseMessage, .window = window, .message = message, .point = at});
  std::lock_guard lock(mutex_);
  if (window == WindowHandle::none) return MessageDelivery::handedOver;
  if (window == refusing_ || window == elevated_) return MessageDelivery::refused;
  if (window == stalling_) return MessageDelivery::timedOut;
  return MessageDelivery::handedOver;
}

void SimPlatform::startClickSound() {
  record({.kind = CallKind::startClickSound});
}

void SimPlatform::stopClickSound() {
  record({.kind = CallKind::stopClickSound});
}

KeyboardHookEnd SimPlatform::runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                             std::string& whyNot) {
  SimThread* self = currentThread();
  {
    std::lock_guard lock(mutex_);
    if (hookFailure_) {
      whyNot = *hookFailure_;
      return KeyboardHookEnd::cannotInstall;
    }
    if (hookEnding_) return KeyboardHookEnd::ended;
    ++hookInstalls_;
    hookDropped_ = false;
  }
  if (!self) return KeyboardHookEnd::cannotInstall;
  for (;;) {
    KeyEvent event;
    {
      std::unique_lock lock(mutex_);
      self->waitingForKey = true;
      while (self->keys.empty() && !self->hookLost && !hookEnding_) {
        self->wakeAtMs = kNever;
        yieldTurn(lock, *self);
      }
      if (hookEnding_) {
        self->waitingForKey = false;
        return KeyboardHookEnd::ended;
      }
      if (self->hookLost) {
        self->hookLost = false;
        self->waitingForKey = false;
        return KeyboardHookEnd::lost;
      }
      event = self->keys.front();
      self->keys.pop_front();
    }
    onKey(event);
  }
}

void SimPlatform::endKeyboardHook() {
  std::lock_guard lock(mutex_);
  hookEnding_ = true;
  for (SimThread& thread : threads_) {
    if (!thread.waitingForKey || thread.finished) continue;
    thread.wakeAtMs = nowMs_;
    thread.order = nextOrder_++;
  }
}

std::string SimPlatform::keyName(std::uint32_t scanCode) {
  switch (scanCode) {
    case 0x0E:
      return "Backspace";
    case 0x12:
      return "E";
    case 0x22:
      return "G";
    case 0x27:
      return "\xC3\xB6";  // ö, as on a German layout
    case 0x39:
      return "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB5\xD0\xBB";  // Пробел (Russian)
    case 0x52:
      return "Num 0";
    default:
      return {};
  }
}

}  // namespace norvex::sim
