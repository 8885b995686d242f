#pragma once

// The platform seam on Windows: one object that holds all of the backend's
// state, made by the desktop's connect function (win32_desktop.cpp) and owned
// by its record. One file per concern: win32_platform.cpp (threads and their
// waits, buttons, cursor, sound), win32_timers.cpp (timers and power), win32_windows.cpp (the
// window walk and titles), win32_sending.cpp (the mouse messages),
// win32_rights.cpp (integrity levels) and win32_keyboard.cpp (the hook and
// the Insert hotkey).

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/win32_timers.h"
#include "platform/win32/win32_title_cache.h"

namespace norvex::win32 {

HWND toHwnd(WindowHandle window);
WindowHandle fromHwnd(HWND hwnd);

class Win32Platform final : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::thread startThread(ThreadRole role, std::function<void()> body) override;
  void sleepMs(std::int32_t ms) override;
  void sleepOnScheduleMs(std::int32_t ms) override;
  void waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) override;
  void ringDoorbell(Doorbell doorbell) override;
  std::int64_t calendarSeconds() override;
  bool isButtonDown(MouseButton button) override;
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

  // Before GLFW starts. Under Wine, the click thread's first window calls
  // racing GLFW's first device context can deadlock inside Wine's own
  // one-time set-up (seen in a fresh Wine under load), so there GLFW waits
  // until the click thread has made its first pass (ten seconds at most).
  // Windows has no such race: there the panel never waits for it.
  void waitForClickThreadFirstPassUnderWine();
  bool underWine() const { return underWine_; }

  // From any thread, the window procedure's included: the session is ending,
  // and with it the program. The desktop's requests wait for it.
  void requestProgramEnd();
  HANDLE endRequestedEvent() const { return endRequested_; }

  // The low-level hook's work, on the keyboard thread (win32_keyboard.cpp).
  LRESULT onLowLevelKey(int code, WPARAM wParam, LPARAM lParam);
  // The game has taken a mouse message, on the click thread (win32_sending.cpp).
  void noteMouseMessageTaken(HWND hwnd);
  // From the desktop's request thread: a later copy was started, which counts
  // as the first Insert (win32_keyboard.cpp).
  void noteLaterCopy();
  // On the keyboard thread.
  void onForegroundHolder(HolderEvent event);

 private:
  // win32_platform.cpp
  void prepareWorker(ThreadRole role);
  void noteWindowCall();
  void noteWait();
  void noteKeyboardThreadStarted();
  PreciseSleeper& sleeperOfThisThread();
  void forgetSleeperOfThisThread();
  // win32_rights.cpp
  std::uint32_t readOwnIntegrityLevel();
  // win32_sending.cpp
  MessageDelivery deliverMouseMessage(HWND hwnd, MouseMessage message, POINT client);
  void runClickThreadQueue();
  // win32_keyboard.cpp
  bool pumpHookMessages();
  void claimInsertHotkey();
  void releaseInsertHotkey();
  void applyFirstInsert(FirstInsert::Step step);
  void applyLaterCopy();
  void makeForegroundHolder();
  void holdForeground();
  void destroyForegroundHolder();

  const bool underWine_;
  const HANDLE endRequested_;   // manual reset
  const HANDLE startGateRung_;  // auto reset: a ring before the wait is kept

  std::mutex sleepersMutex_;
  std::unordered_map<DWORD, std::unique_ptr<PreciseSleeper>> sleepers_;  // by thread id
  std::once_flag timerResolutionRaised_;

  // The click thread's first pass: its first wait after its first window call.
  std::atomic<DWORD> clickThreadId_{0};  // 0 once the pass is made
  std::atomic<bool> clickThreadCalledWindows_{false};
  std::mutex firstPassMutex_;
  std::condition_variable firstPassMade_;
  bool firstPassDone_ = false;  // guarded by firstPassMutex_
  // The keyboard thread's start: hook, hotkey, holder window and a later
  // copy's step, all window calls. Guarded by firstPassMutex_.
  bool keyboardThreadStarted_ = false;

  std::mutex titlesMutex_;
  TitleCache titles_;  // guarded by titlesMutex_
  const std::uint32_t ownIntegrityLevel_;

  // The click thread's alone.
  MessageInFlight flight_;
  HWND flightWindow_ = nullptr;

  std::atomic<HHOOK> keyboardHook_{nullptr};
  std::atomic<const std::function<void(const KeyEvent&)>*> keyHandler_{nullptr};
  std::atomic<bool> keyboardHookEnding_{false};
  std::atomic<DWORD> keyboardHookThreadId_{0};
  // The keyboard thread's alone (the system calls the hook procedure on it).
  std::int64_t latestKeyLateMs_ = 0;
  FirstInsert firstInsert_;
  FirstInsert::Step pendingInsertStep_;  // what the hook saw, for the loop to carry out
  bool insertHotkeyClaimed_ = false;
  HolderState holderState_ = HolderState::none;
  HWND foregroundHolder_ = nullptr;
  std::atomic<bool> laterCopyStarted_{false};
};

}  // namespace norvex::win32
