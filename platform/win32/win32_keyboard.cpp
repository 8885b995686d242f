// The desktop-wide keyboard hook of the Win32 backend: the low-level hook,
// its message loop on the calling thread, the Insert hotkey until the first
// press, and the renewal of a hook that Windows may have dropped.
#include "platform/win32/win32_keyboard.h"

#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/win32/win32_rules.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>

namespace norvex::win32 {
namespace {

// The system calls the hook procedure with no context of ours, so the hook
// handle and the handler live process-wide. Plain pointers: nothing to tear down.
std::atomic<HHOOK> keyboardHook{nullptr};
std::atomic<const std::function<void(const KeyEvent&)>*> keyHandler{nullptr};
// Set once the program ends; the loop's thread gets WM_QUIT to wake it.
std::atomic<bool> keyboardHookEnding{false};
std::atomic<DWORD> keyboardHookThreadId{0};
// How late the latest key reached the hook, against the time the system
// stamped on it; written and read on the hook's thread only.
std::int64_t latestKeyLateMs = 0;
// The hook has seen Insert go down, or come up again; the hook's thread only.
bool insertPressSeen = false;
bool insertReleaseSeen = false;

LRESULT CALLBACK lowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto* handler = keyHandler.load(std::memory_order_relaxed);
  if (code == HC_ACTION && handler) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    // Tick counts wrap; their difference does not care.
    latestKeyLateMs = static_cast<std::int32_t>(GetTickCount() - info->time);
    const KeyEvent event{
        .keyDown = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN,
        .systemKey = wParam == WM_SYSKEYDOWN || wParam == WM_SYSKEYUP,
        .virtualKey = static_cast<std::uint32_t>(info->vkCode),
        .scanCode = static_cast<std::uint32_t>(info->scanCode),
    };
    if (event.virtualKey == VK_INSERT) (event.keyDown ? insertPressSeen : insertReleaseSeen) = true;
    (*handler)(event);
  }
  return CallNextHookEx(keyboardHook.load(std::memory_order_relaxed), code, wParam, lParam);
}

// Until the first Insert, Insert is also a hotkey of this thread: the
// system gives a program that receives a hotkey the right to bring its window
// to the front, which a key seen only through the hook does not. The hotkey
// keeps that one Insert from the game; the hook still sees it.
constexpr int kInsertHotkeyId = 1;
bool insertHotkeyClaimed = false;  // the hook's thread only
bool insertHotkeyDone = false;

void claimInsertUntilPressed() {
  if (insertHotkeyClaimed || insertHotkeyDone || insertPressSeen) return;
  insertHotkeyClaimed = RegisterHotKey(nullptr, kInsertHotkeyId, MOD_NOREPEAT, VK_INSERT) != FALSE;
}

void releaseInsert() {
  if (insertHotkeyClaimed) UnregisterHotKey(nullptr, kInsertHotkeyId);
  insertHotkeyClaimed = false;
  insertHotkeyDone = true;
}

// The first press may reach the hook without the hotkey's message: held
// elsewhere at that moment, or claimed again just before. Once it is over,
// Insert is the game's either way; the hotkey must not eat the next one.
void releaseInsertAfterItsFirstPress() {
  if (insertReleaseSeen && !insertHotkeyDone) releaseInsert();
}

// Runs what has arrived (the system calls the hook from inside these calls);
// false once the loop is asked to end.
bool pumpHookMessages() {
  MSG message = {};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    if (message.message == WM_HOTKEY && message.wParam == kInsertHotkeyId) {
      releaseInsert();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace

KeyboardHookEnd runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                std::string& whyNot) {
  keyHandler.store(&onKey, std::memory_order_relaxed);
  if (HHOOK old = keyboardHook.exchange(nullptr, std::memory_order_relaxed))
    UnhookWindowsHookEx(old);
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, lowLevelKeyboardProc, nullptr, 0);
  if (!hook) {
    keyHandler.store(nullptr, std::memory_order_relaxed);
    whyNot = "SetWindowsHookEx(WH_KEYBOARD_LL) failed with error " + std::to_string(GetLastError());
    return KeyboardHookEnd::cannotInstall;
  }
  keyboardHook.store(hook, std::memory_order_relaxed);
  // Before the test below: an end asked for from now on posts to this thread.
  keyboardHookThreadId.store(GetCurrentThreadId());
  claimInsertUntilPressed();
  latestKeyLateMs = 0;
  const ULONGLONG installedAt = GetTickCount64();
  const auto end = [] {
    UnhookWindowsHookEx(keyboardHook.exchange(nullptr, std::memory_order_relaxed));
    keyHandler.store(nullptr, std::memory_order_relaxed);
    return KeyboardHookEnd::ended;
  };
  for (;;) {
    if (keyboardHookEnding.load()) return end();
    const ULONGLONG waitStart = GetTickCount64();
    const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(kHookCheckMs), QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    const ULONGLONG now = GetTickCount64();
    if (woke == WAIT_FAILED)
      exitWithError(kExitWatchFailed,
                    "the watch of the keyboard failed: MsgWaitForMultipleObjectsEx error %lu",
                    GetLastError());
    if (!pumpHookMessages()) return end();
    releaseInsertAfterItsFirstPress();
    // Another program may have held Insert for a moment when the hook was installed.
    claimInsertUntilPressed();
    if (keyboardHookMayBeLost(kHookCheckMs, std::int64_t(now - waitStart), latestKeyLateMs,
                              std::int64_t(now - installedAt)))
      return KeyboardHookEnd::lost;
  }
}

void endKeyboardHook() {
  keyboardHookEnding.store(true);
  if (const DWORD thread = keyboardHookThreadId.load()) PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

std::string keyName(std::uint32_t scanCode) {
  wchar_t wide[64] = {};
  const int length = GetKeyNameTextW(static_cast<LONG>(scanCode << 16), wide, 64);
  if (length <= 0) return {};
  char utf8[256] = {};
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, sizeof utf8, nullptr, nullptr);
  return std::string(utf8, bytes > 0 ? bytes : 0);
}

}  // namespace norvex::win32
