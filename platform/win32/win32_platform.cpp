// The Win32 backend's object: its threads and their waits, the buttons,
// the cursor, the click sound and the program's end.
#include "platform/win32/win32_platform.h"

// Needs windows.h first.
#include <mmsystem.h>

#include <chrono>
#include <ctime>
#include <utility>

#include "platform/win32/win32_late_calls.h"
#include "platform/win32/win32_text.h"
#include "resources/resource_ids.h"

namespace norvex::win32 {
namespace {

constexpr DWORD kFirstPassWaitMs = 10'000;

// Wine's ntdll exports its version; Windows' does not.
bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

HWND toHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle fromHwnd(HWND hwnd) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
}

Win32Platform::Win32Platform()
    : underWine_(runningUnderWine()),
      endRequested_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      startGateRung_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      ownIntegrityLevel_(readOwnIntegrityLevel()) {
  optOutOfPowerThrottling();
}

Win32Platform::~Win32Platform() {
  if (startGateRung_) CloseHandle(startGateRung_);
  if (endRequested_) CloseHandle(endRequested_);
}

std::thread Win32Platform::startThread(ThreadRole role, std::function<void()> body) {
  return std::thread([this, role, body = std::move(body)] {
    prepareWorker(role);
    body();
    forgetSleeperOfThisThread();
  });
}

// Names the thread for debuggers and profilers and gives it its priority.
// SetThreadDescription is newer than some supported systems: looked up.
void Win32Platform::prepareWorker(ThreadRole role) {
  if (role == ThreadRole::click) clickThreadId_.store(GetCurrentThreadId());
  using SetThreadDescriptionFunction = HRESULT WINAPI(HANDLE, PCWSTR);
  if (auto* describe =
          lateFunction<SetThreadDescriptionFunction>(L"kernel32.dll", "SetThreadDescription"))
    describe(GetCurrentThread(), toWide(threadName(role)).c_str());
  SetThreadPriority(GetCurrentThread(), threadPriorityFor(role));
}

// One timer per thread, since several threads sleep at once and each keeps
// its own schedule. Threads the program did not start (the GUI thread) get
// theirs at their first wait.
PreciseSleeper& Win32Platform::sleeperOfThisThread() {
  std::lock_guard lock(sleepersMutex_);
  std::unique_ptr<PreciseSleeper>& sleeper = sleepers_[GetCurrentThreadId()];
  if (!sleeper)
    sleeper = std::make_unique<PreciseSleeper>([this] {
      // Process-wide and never undone: the workers sleep until the process ends.
      std::call_once(timerResolutionRaised_, [] { timeBeginPeriod(1); });
    });
  return *sleeper;
}

void Win32Platform::forgetSleeperOfThisThread() {
  std::lock_guard lock(sleepersMutex_);
  sleepers_.erase(GetCurrentThreadId());
}

void Win32Platform::sleepMs(std::int32_t ms) {
  noteWait();
  if (ms <= 0) return;
  sleeperOfThisThread().sleep(ms);
}

void Win32Platform::sleepOnScheduleMs(std::int32_t ms) {
  noteWait();
  if (ms <= 0) return;
  sleeperOfThisThread().sleepOnSchedule(ms);
}

// The start gate is waited for on the GUI thread, where the hidden panel
// already lives: its messages are answered meanwhile, since a window that
// does not answer holds up every program that sends to all windows (a
// setting's broadcast, a DDE conversation).
void Win32Platform::waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) {
  noteWait();
  if (doorbell != Doorbell::startGate) {
    Platform::waitForDoorbell(doorbell, maxMs);
    return;
  }
  const ULONGLONG deadline = GetTickCount64() + ULONGLONG(maxMs > 0 ? maxMs : 0);
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    DWORD wait = INFINITE;
    if (maxMs != kWaitForever) {
      const ULONGLONG now = GetTickCount64();
      wait = now >= deadline ? 0 : DWORD(deadline - now);
    }
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &startGateRung_, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke != WAIT_OBJECT_0 + 1) return;  // rung, timed out or failed
  }
}

void Win32Platform::ringDoorbell(Doorbell doorbell) {
  if (doorbell == Doorbell::startGate)
    SetEvent(startGateRung_);
  else
    Platform::ringDoorbell(doorbell);
}

void Win32Platform::noteWindowCall() {
  if (clickThreadId_.load(std::memory_order_relaxed) == GetCurrentThreadId())
    clickThreadCalledWindows_.store(true, std::memory_order_relaxed);
}

void Win32Platform::noteWait() {
  if (!clickThreadCalledWindows_.load(std::memory_order_relaxed) ||
      clickThreadId_.load(std::memory_order_relaxed) != GetCurrentThreadId())
    return;
  clickThreadId_.store(0);
  {
    std::lock_guard lock(firstPassMutex_);
    firstPassDone_ = true;
  }
  firstPassMade_.notify_all();
}

void Win32Platform::noteKeyboardThreadStarted() {
  {
    std::lock_guard lock(firstPassMutex_);
    keyboardThreadStarted_ = true;
  }
  firstPassMade_.notify_all();
}

// A second start can open the gate while the keyboard thread is still making
// its first window calls: Wine may then hang the window's making, so it
// waits for that thread's start too.
void Win32Platform::waitForClickThreadFirstPassUnderWine() {
  if (!underWine_) return;
  std::unique_lock lock(firstPassMutex_);
  firstPassMade_.wait_for(lock, std::chrono::milliseconds(kFirstPassWaitMs),
                          [this] { return firstPassDone_ && keyboardThreadStarted_; });
}

void Win32Platform::requestProgramEnd() {
  SetEvent(endRequested_);
}

std::int64_t Win32Platform::calendarSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// GetAsyncKeyState reads physical buttons; with the buttons swapped the
// user's primary is the physical right one. Asked at every poll, as the user
// may swap them at any time.
bool Win32Platform::isButtonDown(MouseButton button) {
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  const bool physicalLeft = (button == MouseButton::left) != swapped;
  return (GetAsyncKeyState(physicalLeft ? VK_LBUTTON : VK_RBUTTON) & 0x8000) != 0;
}

bool Win32Platform::readCursor(ScreenPoint& point) {
  POINT cursor;
  if (!GetCursorPos(&cursor)) return false;
  point = {static_cast<std::int32_t>(cursor.x), static_cast<std::int32_t>(cursor.y)};
  return true;
}

void Win32Platform::moveCursor(ScreenPoint point) {
  SetCursorPos(point.x, point.y);
}

// Without SND_NODEFAULT a sound that cannot be played would loop the
// system's default beep instead.
void Win32Platform::startClickSound() {
  PlaySoundA(MAKEINTRESOURCEA(NORVEX_RESOURCE_CLICK_SOUND), GetModuleHandleA(nullptr),
             SND_ASYNC | SND_LOOP | SND_RESOURCE | SND_NODEFAULT);
}

void Win32Platform::stopClickSound() {
  PlaySoundW(nullptr, nullptr, SND_ASYNC);
}

}  // namespace norvex::win32
