#pragma once

// The X11 platform as the engine sees it, with a log of the messages the
// click thread sends and its sound stops, merged with the thread's own record
// of its waits, each entry stamped with the monotonic time at which it was
// made. The log gives what the click thread asked for; the recorder window
// gives what arrived.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/clicker/click_trace.h"
#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex::test {

// rest: a wait on the click thread's doorbell (its pass with the clicker off).
enum class ClickCallKind { sleep, rest, send, stopSound };

struct ClickCall {
  ClickCallKind kind = ClickCallKind::sleep;
  std::int32_t sleepMs = 0;
  MouseMessage message = MouseMessage::leftUp;
  WindowHandle window = WindowHandle::none;
  ScreenPoint at;
  std::int64_t atNs = 0;
};

class LoggingPlatform final : public Platform {
 public:
  // The click thread's waits come from its trace.
  LoggingPlatform(Platform& inner, const ClickWaitTrace& trace) : inner_(inner), trace_(trace) {}

  std::vector<ClickCall> clickCalls() const;
  std::vector<ClickCall> sends() const;
  // Key events the keyboard hook has passed on so far.
  int keyEvents() const { return keyEvents_.load(); }

  std::thread startThread(ThreadRole role, std::function<void()> body) override;
  void joinThread(std::thread& thread) override { inner_.joinThread(thread); }
  void sleepMs(std::int32_t ms) override { inner_.sleepMs(ms); }
  void sleepOnScheduleMs(std::int32_t ms) override { inner_.sleepOnScheduleMs(ms); }
  std::int64_t calendarSeconds() override { return inner_.calendarSeconds(); }
  bool isButtonDown(MouseButton button) override { return inner_.isButtonDown(button); }
  void waitForButtonChange(std::int32_t maxMs) override { inner_.waitForButtonChange(maxMs); }
  bool samplesButtons() const override { return inner_.samplesButtons(); }
  void waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) override {
    inner_.waitForDoorbell(doorbell, maxMs);
  }
  void ringDoorbell(Doorbell doorbell) override { inner_.ringDoorbell(doorbell); }
  bool readCursor(ScreenPoint& point) override { return inner_.readCursor(point); }
  void moveCursor(ScreenPoint point) override { inner_.moveCursor(point); }
  WindowHandle foregroundWindow() override { return inner_.foregroundWindow(); }
  bool windowHasMoreRights(WindowHandle window) override {
    return inner_.windowHasMoreRights(window);
  }
  void walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override {
    inner_.walkTopLevelWindows(visit);
  }
  MessageDelivery sendMouseMessage(WindowHandle window, MouseMessage message,
                                   ScreenPoint at) override;
  void startClickSound() override { inner_.startClickSound(); }
  void stopClickSound() override;
  KeyboardHookEnd runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                  std::string& whyNot) override;
  void endKeyboardHook() override { inner_.endKeyboardHook(); }
  std::string keyName(std::uint32_t scanCode) override { return inner_.keyName(scanCode); }

 private:
  void logFromClickThread(ClickCall call);

  Platform& inner_;
  const ClickWaitTrace& trace_;
  mutable std::mutex mutex_;
  std::vector<ClickCall> clickCalls_;  // sends and sound stops
  std::atomic<int> keyEvents_{0};
};

// The engine's workers in this process, on the platform, as the program runs
// them: made, they start and wait for Insert on a thread of their own;
// destroyed, they are ended and joined. Made, it returns once the keyboard
// watch listens: keys typed before it does go unseen.
class WorkersInThisProcess {
 public:
  WorkersInThisProcess(LoggingPlatform& platform, ClickerState& state, ClickWaitTrace& trace);
  ~WorkersInThisProcess();
  WorkersInThisProcess(const WorkersInThisProcess&) = delete;
  WorkersInThisProcess& operator=(const WorkersInThisProcess&) = delete;

  // Insert has opened the gate and the click worker runs.
  bool gateOpen() const { return gateOpen_; }
  // The keyboard hook listened within the patience of a wait.
  bool listening() const { return listening_; }

 private:
  ClickerState& state_;
  std::atomic<bool> gateOpen_{false};
  bool listening_ = false;
  std::mutex mutex_;
  std::condition_variable ending_;
  bool end_ = false;  // guarded by mutex_
  std::thread gateThread_;
};

}  // namespace norvex::test
