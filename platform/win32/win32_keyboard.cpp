// The desktop-wide keyboard hook of the Win32 backend: the low-level hook,
// its message loop on the calling thread, the Insert hotkey until the first
// press, the foreground that hotkey gives, and the renewal of a hook that
// Windows may have dropped.
#include <utility>

#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/key_codes.h"
#include "platform/win32/win32_platform.h"

namespace norvex::win32 {
namespace {

// The system calls a low-level hook procedure with no context of ours: this
// one pointer leads it to the backend, from the hook's installation to its end.
std::atomic<Win32Platform*> keyboardHookOwner{nullptr};

LRESULT CALLBACK lowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
  if (Win32Platform* owner = keyboardHookOwner.load(std::memory_order_relaxed))
    return owner->onLowLevelKey(code, wParam, lParam);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Until the first Insert, Insert is also a hotkey of the keyboard thread:
// the system gives a program that receives a hotkey the right to bring its
// window to the front, which a key seen only through the hook does not. The
// hotkey keeps that one Insert from the game; the hook still sees it.
constexpr int kInsertHotkeyId = 1;

// The hotkey's right to the foreground lasts until the next input event, and
// the panel takes a while to be made: an invisible window of the keyboard
// thread takes the foreground at once, so that the panel, shown later, finds
// this process in front. It goes once another window is active, or after a
// while if the panel never comes.
constexpr const wchar_t* kForegroundHolderClass = L"Norvex.ForegroundHolder";
constexpr UINT_PTR kForegroundHoldTimer = 1;
constexpr UINT kForegroundHoldMs = 10'000;

LRESULT CALLBACK foregroundHolderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ||
      (message == WM_TIMER && wParam == kForegroundHoldTimer)) {
    DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

LRESULT Win32Platform::onLowLevelKey(int code, WPARAM wParam, LPARAM lParam) {
  const auto* handler = keyHandler_.load(std::memory_order_relaxed);
  if (code == HC_ACTION && handler) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const KeyEvent event{
        .keyDown = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN,
        .systemKey = wParam == WM_SYSKEYDOWN || wParam == WM_SYSKEYUP,
        .virtualKey = static_cast<std::uint32_t>(info->vkCode),
        .scanCode = static_cast<std::uint32_t>(info->scanCode),
    };
    if (event.virtualKey == VK_INSERT) {
      const FirstInsert::Step step =
          firstInsert_.on(event.keyDown ? FirstInsert::Seen::hookDown : FirstInsert::Seen::hookUp);
      pendingInsertStep_.releaseHotkey = pendingInsertStep_.releaseHotkey || step.releaseHotkey;
    }
    (*handler)(event);
    latestKeyLateMs_ = keyAnsweredLateMs(info->time, GetTickCount());
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void Win32Platform::claimInsertHotkey() {
  if (insertHotkeyClaimed_ || !firstInsert_.wantsHotkey()) return;
  insertHotkeyClaimed_ = RegisterHotKey(nullptr, kInsertHotkeyId, MOD_NOREPEAT, VK_INSERT) != FALSE;
}

void Win32Platform::releaseInsertHotkey() {
  if (insertHotkeyClaimed_) UnregisterHotKey(nullptr, kInsertHotkeyId);
  insertHotkeyClaimed_ = false;
}

// The foreground first, while the right lasts; then the gate, when the hook
// did not see the key (a program with more rights in front keeps it from the hook).
void Win32Platform::applyFirstInsert(FirstInsert::Step step) {
  if (step.takeForeground) holdForeground();
  if (step.releaseHotkey) releaseInsertHotkey();
  if (step.openGate)
    if (const auto* handler = keyHandler_.load(std::memory_order_relaxed))
      (*handler)(KeyEvent{.keyDown = true, .virtualKey = kVkInsert, .startGateOnly = true});
}

void Win32Platform::holdForeground() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = foregroundHolderProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kForegroundHolderClass;
  RegisterClassExW(&windowClass);  // already there from an earlier hook: the same
  endForegroundHold();
  foregroundHolder_ =
      CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TRANSPARENT, kForegroundHolderClass,
                      L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, module, nullptr);
  if (!foregroundHolder_) return;
  SetLayeredWindowAttributes(foregroundHolder_, 0, 0, LWA_ALPHA);
  ShowWindow(foregroundHolder_, SW_SHOW);
  SetForegroundWindow(foregroundHolder_);
  SetTimer(foregroundHolder_, kForegroundHoldTimer, kForegroundHoldMs, nullptr);
}

void Win32Platform::endForegroundHold() {
  if (foregroundHolder_ && IsWindow(foregroundHolder_)) DestroyWindow(foregroundHolder_);
  foregroundHolder_ = nullptr;
}

// Runs what has arrived (the system calls the hook from inside these calls);
// false once the loop is asked to end.
bool Win32Platform::pumpHookMessages() {
  MSG message = {};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    if (message.message == WM_HOTKEY && message.wParam == kInsertHotkeyId) {
      applyFirstInsert(firstInsert_.on(FirstInsert::Seen::hotkey));
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

KeyboardHookEnd Win32Platform::runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                               std::string& whyNot) {
  keyHandler_.store(&onKey, std::memory_order_relaxed);
  keyboardHookOwner.store(this, std::memory_order_relaxed);
  if (HHOOK old = keyboardHook_.exchange(nullptr, std::memory_order_relaxed))
    UnhookWindowsHookEx(old);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, lowLevelKeyboardProc, nullptr, 0);
  if (!hook) {
    keyHandler_.store(nullptr, std::memory_order_relaxed);
    keyboardHookOwner.store(nullptr, std::memory_order_relaxed);
    whyNot = "SetWindowsHookEx(WH_KEYBOARD_LL) failed with error " + std::to_string(GetLastError());
    return KeyboardHookEnd::cannotInstall;
  }
  keyboardHook_.store(hook, std::memory_order_relaxed);
  // Before the test below: an end asked for from now on posts to this thread.
  keyboardHookThreadId_.store(GetCurrentThreadId());
  claimInsertHotkey();
  latestKeyLateMs_ = 0;
  const ULONGLONG installedAt = GetTickCount64();
  const auto end = [this] {
    UnhookWindowsHookEx(keyboardHook_.exchange(nullptr, std::memory_order_relaxed));
    keyHandler_.store(nullptr, std::memory_order_relaxed);
    keyboardHookOwner.store(nullptr, std::memory_order_relaxed);
    endForegroundHold();
    return KeyboardHookEnd::ended;
  };
  for (;;) {
    if (keyboardHookEnding_.load()) return end();
    const ULONGLONG waitStart = GetTickCount64();
    const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(kHookCheckMs), QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    const ULONGLONG now = GetTickCount64();
    if (woke == WAIT_FAILED)
      exitWithError(kExitWatchFailed,
                    "the watch of the keyboard failed: MsgWaitForMultipleObjectsEx error %lu",
                    GetLastError());
    if (!pumpHookMessages()) return end();
    // Once the first press is over, Insert is the game's either way.
    applyFirstInsert(std::exchange(pendingInsertStep_, {}));
    // Another program may have held Insert for a moment when the hook was installed.
    claimInsertHotkey();
    if (keyboardHookMayBeLost(kHookCheckMs, std::int64_t(now - waitStart), latestKeyLateMs_,
                              std::int64_t(now - installedAt)))
      return KeyboardHookEnd::lost;
  }
}

void Win32Platform::endKeyboardHook() {
  keyboardHookEnding_.store(true);
  if (const DWORD thread = keyboardHookThreadId_.load()) PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

std::string Win32Platform::keyName(std::uint32_t scanCode) {
  wchar_t wide[64] = {};
  const int length = GetKeyNameTextW(static_cast<LONG>(scanCode << 16), wide, 64);
  if (length <= 0) return {};
  char utf8[256] = {};
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, sizeof utf8, nullptr, nullptr);
  return std::string(utf8, bytes > 0 ? bytes : 0);
}

}  // namespace norvex::win32
