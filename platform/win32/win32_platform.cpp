// Every Win32 call the engine needs. Also the Windows side of the one
// process-wide keyboard hook.
#include "platform/win32/win32_platform.h"

#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/schedule.h"
#include "platform/win32/win32_keyboard.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_title_cache.h"
#include "resources/resource_ids.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Need windows.h first.
#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Newer than this toolchain's headers; older systems refuse it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace norvex::win32 {
namespace {

static_assert(win32::kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(win32::windowsMessageFor(MouseMessage::leftDown) == WM_LBUTTONDOWN);
static_assert(win32::windowsMessageFor(MouseMessage::leftUp) == WM_LBUTTONUP);
static_assert(win32::windowsMessageFor(MouseMessage::rightDown) == WM_RBUTTONDOWN);
static_assert(win32::windowsMessageFor(MouseMessage::rightUp) == WM_RBUTTONUP);

HWND toHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle fromHwnd(HWND hwnd) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// Screen coordinates in the low and high words; nothing above bit 31.
LPARAM packPoint(ScreenPoint point) {
  const std::uint32_t packed = (static_cast<std::uint32_t>(point.x) & 0xFFFFu) |
                               ((static_cast<std::uint32_t>(point.y) & 0xFFFFu) << 16);
  return static_cast<LPARAM>(packed);
}

constexpr LONGLONG kTimerUnitsPerMs = 10'000;  // waitable timers count 100 ns
constexpr LONGLONG kMsPerSecond = 1'000;
// A send held up longer than this is a stalled game, not a frame: its
// schedule starts again rather than catch up in a burst once it answers.
constexpr LONGLONG kLongestHeldUpMs = 100;

// Sleep() rounds up to the system tick (about 15.6 ms); a high-resolution
// waitable timer keeps the recorded rhythm without raising the system's timer
// resolution. Where there is none (before Windows 10 1803), an ordinary timer
// with the resolution raised to 1 ms. One timer per thread, since several
// threads sleep at once.
class PreciseSleeper {
 public:
  PreciseSleeper() : timer_(createTimer()) { QueryPerformanceFrequency(&frequency_); }
  ~PreciseSleeper() {
    if (timer_) CloseHandle(timer_);
  }

  void sleep(std::int32_t ms) { waitFor(static_cast<LONGLONG>(ms) * kTimerUnitsPerMs); }

  // Absolute due times of a waitable timer follow the wall clock, which may be
  // set; the schedule keeps to the performance counter instead, and each wait
  // takes what is left until its deadline.
  void sleepOnSchedule(std::int32_t ms) {
    const LONGLONG now = counterNow();
    const LONGLONG step = ticks(ms);
    deadline_ = nextScheduledDeadline(deadline_, now, step, ticks(kWakeUpSlackMs), heldUp_,
                                      ticks(kLongestHeldUpMs));
    const LONGLONG left = deadline_ - now;
    // Back on time: what held the thread up has been made good.
    if (left > 0) heldUp_ = 0;
    waitFor(left * kTimerUnitsPerMs * kMsPerSecond / frequency_.QuadPart);
  }

  // Runs a delivery that may keep the thread until the receiver takes it,
  // and counts how long it did against the schedule.
  template <typename Deliver>
  auto timeDelivery(Deliver deliver) {
    const LONGLONG start = counterNow();
    auto result = deliver();
    heldUp_ += counterNow() - start;
    return result;
  }

 private:
  static HANDLE createTimer() {
    if (HANDLE timer = CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS))
      return timer;
    // Process-wide and never undone: the workers sleep until the process ends.
    static const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)raised;
    return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }

  LONGLONG ticks(LONGLONG ms) const { return ms * frequency_.QuadPart / kMsPerSecond; }

  LONGLONG counterNow() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
  }

  void waitFor(LONGLONG timerUnits) {
    if (timerUnits <= 0) return;
    if (timer_) {
      LARGE_INTEGER due;
      due.QuadPart = -timerUnits;  // negative: relative to now
      if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
          WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0)
        return;
    }
    Sleep(static_cast<DWORD>((timerUnits + kTimerUnitsPerMs - 1) / kTimerUnitsPerMs));
  }

  HANDLE timer_;
  LARGE_INTEGER frequency_{};
  LONGLONG deadline_ = 0;  // counter ticks; 0 before the first scheduled wait
  LONGLONG heldUp_ = 0;    // counter ticks spent in deliveries since the thread last slept
};

PreciseSleeper& threadSleeper() {
  thread_local PreciseSleeper sleeper;
  return sleeper;
}

// SetProcessInformation and SetThreadDescription are newer than some
// supported systems: looked up, not imported.
template <typename Function>
Function* kernelFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(kernel, name)))
                : nullptr;
}

// On battery or in the background Windows may run the process on efficiency
// cores and stretch its timers (ignoring a raised timer resolution): the
// rhythm would slow down. Opting out is a request; systems without it
// throttle nothing this way.
void optOutOfPowerThrottling() {
  using SetProcessInformationFunction =
      BOOL WINAPI(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  auto* setProcessInformation =
      kernelFunction<SetProcessInformationFunction>("SetProcessInformation");
  if (!setProcessInformation) return;
  static_assert(win32::kThrottleExecutionSpeed == PROCESS_POWER_THROTTLING_EXECUTION_SPEED);
  static_assert(win32::kThrottleIgnoreTimerResolution ==
                PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION);
  static_assert(win32::kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
  static_assert(win32::kErrorInvalidFunction == ERROR_INVALID_FUNCTION);
  static_assert(win32::kErrorNotSupported == ERROR_NOT_SUPPORTED);
  static_assert(win32::kErrorCallNotImplemented == ERROR_CALL_NOT_IMPLEMENTED);
  std::uint32_t mask = win32::kThrottleExecutionSpeed | win32::kThrottleIgnoreTimerResolution;
  while (mask != 0) {
    PROCESS_POWER_THROTTLING_STATE state = {};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = mask;
    state.StateMask = 0;  // controlled, and off
    if (setProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state))
      return;
    const DWORD error = GetLastError();
    const std::uint32_t retry = win32::throttlingRetryAfter(mask, error);
    if (retry == 0 && win32::throttlingRefusalMatters(error))
      report(Severity::warning,
             "Windows refused to keep the clicks' timing out of power saving (error %lu): on "
             "battery the rhythm may slow down",
             error);
    mask = retry;
  }
}

// Under Wine, the click thread's first window calls racing GLFW's first
// device context can deadlock inside Wine's own one-time set-up (seen in a
// fresh Wine under load): GLFW starts only once the click thread has made its
// first pass, that is, its first wait after its first window call.
constexpr DWORD kFirstPassWaitMs = 10'000;
thread_local bool onClickThread = false;
thread_local bool clickThreadCalledWindows = false;
std::mutex firstPassMutex;
std::condition_variable firstPassMade;
bool firstPassDone = false;  // guarded by firstPassMutex

void noteWindowCall() {
  if (onClickThread) clickThreadCalledWindows = true;
}

void noteWait() {
  if (!clickThreadCalledWindows) return;
  clickThreadCalledWindows = onClickThread = false;
  {
    std::lock_guard lock(firstPassMutex);
    firstPassDone = true;
  }
  firstPassMade.notify_all();
}

// Names the thread for debuggers and profilers and gives it its priority.
void prepareWorker(ThreadRole role) {
  onClickThread = role == ThreadRole::click;
  using SetThreadDescriptionFunction = HRESULT WINAPI(HANDLE, PCWSTR);
  if (auto* describe = kernelFunction<SetThreadDescriptionFunction>("SetThreadDescription"))
    describe(GetCurrentThread(), win32::toWide(threadName(role)).c_str());
  SetThreadPriority(GetCurrentThread(), win32::threadPriorityFor(role));
}

// The mandatory integrity level of a process's token; false with the error
// where the process or its token cannot be read.
win32::TokenReading readIntegrityLevel(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {false, GetLastError(), 0};
  alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[64] = {};
  DWORD size = 0;
  win32::TokenReading reading;
  if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer);
    const DWORD count = *GetSidSubAuthorityCount(label->Label.Sid);
    reading = {true, 0, count > 0 ? *GetSidSubAuthority(label->Label.Sid, count - 1) : 0};
  } else {
    reading = {false, GetLastError(), 0};
  }
  CloseHandle(token);
  return reading;
}

std::uint32_t ownIntegrityLevel() {
  static const std::uint32_t level = [] {
    const win32::TokenReading own = readIntegrityLevel(GetCurrentProcess());
    return own.read ? own.level : win32::kIntegrityMedium;
  }();
  return level;
}

// A title read without a message: GetWindowText sends WM_GETTEXT to a window
// of this process, which would wait for the GUI thread.
std::string readTitle(HWND hwnd, bool ownWindow) {
  wchar_t wide[256] = {};
  char title[256] = {};
  if (ownWindow) {
    const int length = InternalGetWindowText(hwnd, wide, int(std::size(wide)));
    const int bytes = length > 0 ? WideCharToMultiByte(CP_ACP, 0, wide, length, title,
                                                       int(sizeof title) - 1, nullptr, nullptr)
                                 : 0;
    return std::string(title, bytes > 0 ? bytes : 0);
  }
  const int length = GetWindowTextA(hwnd, title, int(sizeof title));
  return std::string(title, length > 0 ? length : 0);
}

class Win32Platform final : public Platform {
 private:
  std::mutex titlesMutex_;
  win32::TitleCache titles_;  // guarded by titlesMutex_

 public:
  Win32Platform() { optOutOfPowerThrottling(); }

  std::thread startThread(ThreadRole role, std::function<void()> body) override {
    return std::thread([role, body = std::move(body)] {
      prepareWorker(role);
      body();
    });
  }

  void sleepMs(std::int32_t ms) override {
    noteWait();
    if (ms <= 0) return;
    threadSleeper().sleep(ms);
  }

  void sleepOnScheduleMs(std::int32_t ms) override {
    noteWait();
    if (ms <= 0) return;
    threadSleeper().sleepOnSchedule(ms);
  }

  void waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) override {
    noteWait();
    Platform::waitForDoorbell(doorbell, maxMs);
  }

  std::int64_t calendarSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  // GetAsyncKeyState reads physical buttons; with the buttons swapped the
  // user's primary is the physical right one. Asked at every poll, as the user
  // may swap them at any time.
  bool isButtonDown(MouseButton button) override {
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    const bool physicalLeft = (button == MouseButton::left) != swapped;
    return (GetAsyncKeyState(physicalLeft ? VK_LBUTTON : VK_RBUTTON) & 0x8000) != 0;
  }

  bool readCursor(ScreenPoint& point) override {
    POINT cursor;
    if (!GetCursorPos(&cursor)) return false;
    point = {static_cast<std::int32_t>(cursor.x), static_cast<std::int32_t>(cursor.y)};
    return true;
  }

  void moveCursor(ScreenPoint point) override { SetCursorPos(point.x, point.y); }

  WindowHandle foregroundWindow() override {
    noteWindowCall();
    return fromHwnd(GetForegroundWindow());
  }

  bool windowHasMoreRights(WindowHandle window) override {
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(toHwnd(window), &processId) || processId == 0) return false;
    if (processId == GetCurrentProcessId()) return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    const win32::TokenReading reading =
        process ? readIntegrityLevel(process) : win32::TokenReading{false, GetLastError(), 0};
    if (process) CloseHandle(process);
    return win32::hasMoreRights(reading, ownIntegrityLevel());
  }

  // The list comes whole from one call; the titles mostly from the cache.
  void walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override {
    std::vector<std::uint64_t> order;
    EnumWindows(
        [](HWND hwnd, LPARAM context) -> BOOL {
          reinterpret_cast<std::vector<std::uint64_t>*>(context)->push_back(
              static_cast<std::uint64_t>(fromHwnd(hwnd)));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    const DWORD ownProcess = GetCurrentProcessId();
    std::lock_guard lock(titlesMutex_);
    const auto& windows = titles_.refresh(
        order,
        [](std::uint64_t window) {
          DWORD processId = 0;
          GetWindowThreadProcessId(toHwnd(WindowHandle{window}), &processId);
          return static_cast<std::uint32_t>(processId);
        },
        [ownProcess](std::uint64_t window, std::uint32_t processId) {
          return readTitle(toHwnd(WindowHandle{window}), processId == ownProcess);
        });
    for (const win32::TitleCache::Entry* entry : windows)
      if (!visit({WindowHandle{entry->window}, entry->processId, entry->title})) return;
  }

  // Returns once the game's thread has taken the message, which a game that
  // reads its queue once per frame does at its next frame. User Interface
  // Privilege Isolation drops messages to a program with more rights.
  MessageDelivery sendMouseMessage(WindowHandle window, MouseMessage message,
                                   ScreenPoint at) override {
    return threadSleeper().timeDelivery([&] {
      SetLastError(ERROR_SUCCESS);
      const LRESULT result =
          SendMessageW(toHwnd(window), win32::windowsMessageFor(message), 0, packPoint(at));
      return win32::deliveryFromSendMessage(result, GetLastError());
    });
  }

  // Without SND_NODEFAULT a sound that cannot be played would loop the
  // system's default beep instead.
  void startClickSound() override {
    PlaySoundA(MAKEINTRESOURCEA(NORVEX_RESOURCE_CLICK_SOUND), GetModuleHandleA(nullptr),
               SND_ASYNC | SND_LOOP | SND_RESOURCE | SND_NODEFAULT);
  }

  void stopClickSound() override { PlaySoundW(nullptr, nullptr, SND_ASYNC); }

  KeyboardHookEnd runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                  std::string& whyNot) override {
    return win32::runKeyboardHook(onKey, whyNot);
  }

  void endKeyboardHook() override { win32::endKeyboardHook(); }

  std::string keyName(std::uint32_t scanCode) override { return win32::keyName(scanCode); }
};

}  // namespace

void waitForClickThreadFirstPass() {
  std::unique_lock lock(firstPassMutex);
  firstPassMade.wait_for(lock, std::chrono::milliseconds(kFirstPassWaitMs),
                         [] { return firstPassDone; });
}

std::unique_ptr<Platform> openPlatform() {
  return std::make_unique<Win32Platform>();
}

}  // namespace norvex::win32
