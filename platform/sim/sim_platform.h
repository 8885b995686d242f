#pragma once

// A simulated desktop on a virtual clock. Threads started through it take
// turns: exactly one of them (or the driving test) runs at a time, and time
// only moves when every one of them is asleep, so a run is deterministic.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace norvex::sim {

// Thrown out of a simulated thread's blocking call when the simulation ends.
struct SimStopped {};

enum class CallKind {
  sleep,
  readCursor,
  moveCursor,
  foregroundWindow,
  walkWindows,
  sendMouseMessage,
  startClickSound,
  stopClickSound,
};

struct SimCall {
  std::int64_t atMs = 0;
  std::string thread;
  CallKind kind = CallKind::sleep;
  std::int32_t sleepMs = 0;
  bool onSchedule = false;  // asked for as sleepOnScheduleMs
  WindowHandle window = WindowHandle::none;
  MouseMessage message = MouseMessage::leftUp;
  ScreenPoint point;
};

struct SimWindow {
  WindowHandle window;
  std::uint32_t processId = 0;
  std::string title;
};

class SimPlatform final : public Platform {
 public:
  SimPlatform();
  ~SimPlatform() override;  // stops every simulated thread and waits for it

  // Ends every simulated thread (their blocking calls throw SimStopped) and
  // waits until they have finished; threads can then be joined.
  void stop();

  // --- The desktop, set up by the test (call while no simulated thread runs) ---
  void setCalendarSeconds(std::int64_t seconds);
  void setForegroundWindow(WindowHandle window);
  void setCursor(ScreenPoint point);
  void setCursorReadable(bool readable);
  void setWindows(std::vector<SimWindow> windows);
  void failKeyboardHook(std::string whyNot);
  // Messages to this window are recorded, then refused, as by an elevated program.
  void refuseMessagesTo(WindowHandle window);
  // The window's program has stopped answering: messages to it are recorded,
  // then time out (until stallMessagesTo(WindowHandle::none)).
  void stallMessagesTo(WindowHandle window);
  // The window's program runs with more rights: messages to it are refused
  // and windowHasMoreRights says so.
  void elevateWindow(WindowHandle window);
  // Answers waitForButtonChange like a backend that watches the buttons: the
  // wait ends at the next scripted button change, or after its bound. Without
  // it the buttons are sampled every kButtonSampleMs.
  void announceButtonChanges();

  // --- Scripted input and actions at simulated times ---
  void at(std::int64_t timeMs, std::function<void()> action);
  void buttonAt(std::int64_t timeMs, MouseButton button, bool down);
  void keyAt(std::int64_t timeMs, KeyEvent event);
  // The system drops the keyboard hook at droppedMs without a word (keys from
  // then on reach nobody), and the backend notices at noticedMs: the hook's
  // loop ends with KeyboardHookEnd::lost.
  void loseKeyboardHookAt(std::int64_t droppedMs, std::int64_t noticedMs);
  // How often a keyboard hook has been installed.
  int keyboardHookInstalls() const;

  // Runs the simulation until simulated time reaches timeMs.
  void runUntil(std::int64_t timeMs);
  std::int64_t now() const;

  // Every platform call made so far, in order.
  std::vector<SimCall> calls() const;
  std::vector<SimCall> calls(CallKind kind) const;
  ScreenPoint cursor() const;

  // A thread of the test's own under this name, on the simulated clock.
  std::thread startNamedThread(std::string name, std::function<void()> body);

  // --- Platform ---
  std::thread startThread(ThreadRole role, std::function<void()> body) override;
  // Lets the other simulated threads run until the thread has ended.
  void joinThread(std::thread& thread) override;
  void sleepMs(std::int32_t ms) override;
  // On a virtual clock nothing wakes late: the same as sleepMs.
  void sleepOnScheduleMs(std::int32_t ms) override;
  std::int64_t calendarSeconds() override;
  bool isButtonDown(MouseButton button) override;
  void waitForButtonChange(std::int32_t maxMs) override;
  bool samplesButtons() const override;
  void waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) override;
  void ringDoorbell(Doorbell doorbell) override;
  bool readCursor(ScreenPoint& point) override;
  void moveCursor(ScreenPoint point) override;
  WindowHandle foregroundWindow() override;
  bool windowHasMoreRights(WindowHandle window) override;
  void walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override;
  MessageDelivery sendMouseMessage(WindowHandle window, MouseMessage message,
                                   ScreenPoint at) override;
  void startClickSound() override;
  void stopClickSound() override;
  KeyboardHookEnd runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                  std::string& whyNot) override;
  void endKeyboardHook() override;
  std::string keyName(std::uint32_t scanCode) override;

 private:
  static constexpr std::int64_t kNever = INT64_MAX;

  struct SimThread {
    std::string name;
    std::int64_t wakeAtMs = kNever;
    std::uint64_t order = 0;  // ties at one time go in the order threads went to sleep
    bool finished = false;
    bool waitingForKey = false;
    bool waitingForButton = false;
    int waitingForDoorbell = -1;
    bool hookLost = false;
    std::thread::id id;
    SimThread* joining = nullptr;  // the thread this one waits to join
    std::deque<KeyEvent> keys;
  };

  SimThread* currentThread() const;
  void record(SimCall call);
  void sleepRecorded(SimCall call);
  // Gives the turn back to the driver and waits for this thread's next turn.
  void yieldTurn(std::unique_lock<std::mutex>& lock, SimThread& self);

  mutable std::mutex mutex_;
  std::condition_variable turnChanged_;
  std::int64_t nowMs_ = 0;
  std::uint64_t nextOrder_ = 0;
  std::list<SimThread> threads_;
  SimThread* running_ = nullptr;  // null: the driver has the turn
  bool stopped_ = false;
  std::multimap<std::int64_t, std::function<void()>> events_;

  std::int64_t calendarSeconds_ = 0;
  WindowHandle foreground_ = WindowHandle::none;
  ScreenPoint cursor_;
  bool cursorReadable_ = true;
  std::vector<SimWindow> windows_;
  std::optional<std::string> hookFailure_;
  WindowHandle refusing_ = WindowHandle::none;
  WindowHandle elevated_ = WindowHandle::none;
  WindowHandle stalling_ = WindowHandle::none;
  bool hookDropped_ = false;
  bool hookEnding_ = false;
  int hookInstalls_ = 0;
  bool rung_[kDoorbellCount] = {};
  bool buttons_[2] = {false, false};
  bool buttonChangesAnnounced_ = false;
  std::vector<SimCall> calls_;
};

}  // namespace norvex::sim
