// The desktop-wide keyboard hook of the Win32 backend: the low-level hook,
// its message loop on the calling thread, the Insert hotkey until the first
// press, the foreground right that hotkey or a later copy gives, and the
// renewal of a hook that Windows may have dropped.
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

constexpr const wchar_t* kForegroundHolderClass = L"Norvex.ForegroundHolder";
constexpr UINT_PTR kForegroundHoldTimer = 1;
constexpr UINT kForegroundHoldMs = 10'000;
// Posted by the desktop's request thread: a later copy was started.
constexpr UINT kLaterCopyMessage = WM_APP + 1;

LRESULT CALLBACK foregroundHolderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ||
      (message == WM_TIMER && wParam == kForegroundHoldTimer)) {
    if (auto* owner = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      owner->onForegroundHolder(HolderEvent::holdEnded);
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
  if (insertHotkeyClaimed_) onForegroundHolder(HolderEvent::hotkeyClaimed);
}

void Win32Platform::releaseInsertHotkey() {
  if (insertHotkeyClaimed_) UnregisterHotKey(nullptr, kInsertHotkeyId);
  insertHotkeyClaimed_ = false;
  onForegroundHolder(HolderEvent::hotkeyReleased);
}

// The foreground first, while the right lasts; then the gate, when the hook
// did not see the key (a program with more rights in front keeps it from the hook).
void Win32Platform::applyFirstInsert(FirstInsert::Step step) {
  if (step.takeForeground) onForegroundHolder(HolderEvent::foregroundRight);
  if (step.releaseHotkey) releaseInsertHotkey();
  if (step.openGate)
    if (const auto* handler = keyHandler_.load(std::memory_order_relaxed))
      (*handler)(KeyEvent{.keyDown = true, .virtualKey = kVkInsert, .startGateOnly = true});
}

void Win32Platform::noteLaterCopy() {
  // Either this sees the loop's thread, or the loop sees the flag before it waits.
  laterCopyStarted_.store(true);
  if (const DWORD thread = keyboardHookThreadId_.load())
    PostThreadMessageW(thread, kLaterCopyMessage, 0, 0);
}

void Win32Platform::applyLaterCopy() {
  if (laterCopyStarted_.exchange(false))
    applyFirstInsert(firstInsert_.on(FirstInsert::Seen::laterCopy));
}

void Win32Platform::onForegroundHolder(HolderEvent event) {
  const HolderStep step = holderStep(holderState_, event);
  holderState_ = step.next;
  if (step.make) makeForegroundHolder();
  if (step.takeForeground) holdForeground();
  if (step.destroy) destroyForegroundHolder();
}

void Win32Platform::makeForegroundHolder() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = foregroundHolderProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kForegroundHolderClass;
  RegisterClassExW(&windowClass);  // already there from an earlier hook: the same
  foregroundHolder_ = CreateWindowExW(WS_EX_TOOLWINDOW, kForegroundHolderClass, L"", WS_POPUP, 0, 0,
                                      1, 1, nullptr, nullptr, module, nullptr);
  if (foregroundHolder_)
    SetWindowLongPtrW(foregroundHolder_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Windows refuses without a word when the right has already gone (the user
// typed or clicked in between) or was never given (an elevated game in front).
void Win32Platform::holdForeground() {
  if (!foregroundHolder_) makeForegroundHolder();
  if (!foregroundHolder_) return;
  if (!SetForegroundWindow(foregroundHolder_))
    report(Severity::warning,
           "Windows did not let Norvex come to the front: its panel may open behind the game");
  SetTimer(foregroundHolder_, kForegroundHoldTimer, kForegroundHoldMs, nullptr);
}

void Win32Platform::destroyForegroundHolder() {
  if (foregroundHolder_) DestroyWindow(foregroundHolder_);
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
    if (message.message == kLaterCopyMessage) continue;  // woke the loop; the flag says it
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
    noteKeyboardThreadStarted();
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
    onForegroundHolder(HolderEvent::hookEnded);
    return KeyboardHookEnd::ended;
  };
  applyLaterCopy();
  noteKeyboardThreadStarted();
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
    applyLaterCopy();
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
