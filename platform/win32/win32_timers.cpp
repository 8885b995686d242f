// The timers behind the Win32 backend's waits, and the power saving that would stretch them.
#include "platform/win32/win32_timers.h"

#include <mmsystem.h>

#include "platform/diagnostics.h"
#include "platform/schedule.h"
#include "platform/win32/win32_late_calls.h"
#include "platform/win32/win32_rules.h"

// Newer than this toolchain's headers; older systems refuse it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace norvex::win32 {
namespace {

constexpr LONGLONG kTimerUnitsPerMs = 10'000;  // waitable timers count 100 ns
constexpr LONGLONG kMsPerSecond = 1'000;
// A send held up longer than this is a stalled game, not a frame: its
// schedule starts again rather than catch up in a burst once it answers.
constexpr LONGLONG kLongestHeldUpMs = 100;

HANDLE createTimer(const std::function<void()>& raiseResolution) {
  if (HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                            TIMER_ALL_ACCESS))
    return timer;
  raiseResolution();
  return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

}  // namespace

PreciseSleeper::PreciseSleeper(const std::function<void()>& raiseResolution)
    : timer_(createTimer(raiseResolution)) {
  QueryPerformanceFrequency(&frequency_);
}

PreciseSleeper::~PreciseSleeper() {
  if (timer_) CloseHandle(timer_);
}

void PreciseSleeper::sleep(std::int32_t ms) {
  waitFor(static_cast<LONGLONG>(ms) * kTimerUnitsPerMs);
}

void PreciseSleeper::sleepOnSchedule(std::int32_t ms) {
  const LONGLONG now = counterNow();
  const LONGLONG step = ticks(ms);
  deadline_ = nextScheduledDeadline(deadline_, now, step, ticks(kWakeUpSlackMs), heldUp_,
                                    ticks(kLongestHeldUpMs));
  const LONGLONG left = deadline_ - now;
  // Back on time: what held the thread up has been made good.
  if (left > 0) heldUp_ = 0;
  waitFor(left * kTimerUnitsPerMs * kMsPerSecond / frequency_.QuadPart);
}

LONGLONG PreciseSleeper::ticks(LONGLONG ms) const {
  return ms * frequency_.QuadPart / kMsPerSecond;
}

LONGLONG PreciseSleeper::counterNow() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void PreciseSleeper::waitFor(LONGLONG timerUnits) {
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

// Opting out is a request; systems without it throttle nothing this way.
void optOutOfPowerThrottling() {
  using SetProcessInformationFunction =
      BOOL WINAPI(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  auto* setProcessInformation =
      lateFunction<SetProcessInformationFunction>(L"kernel32.dll", "SetProcessInformation");
  if (!setProcessInformation) return;
  static_assert(kThrottleExecutionSpeed == PROCESS_POWER_THROTTLING_EXECUTION_SPEED);
  static_assert(kThrottleIgnoreTimerResolution == PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION);
  static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
  static_assert(kErrorInvalidFunction == ERROR_INVALID_FUNCTION);
  static_assert(kErrorNotSupported == ERROR_NOT_SUPPORTED);
  static_assert(kErrorCallNotImplemented == ERROR_CALL_NOT_IMPLEMENTED);
  std::uint32_t mask = kThrottleExecutionSpeed | kThrottleIgnoreTimerResolution;
  while (mask != 0) {
    PROCESS_POWER_THROTTLING_STATE state = {};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = mask;
    state.StateMask = 0;  // controlled, and off
    if (setProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state))
      return;
    const DWORD error = GetLastError();
    const std::uint32_t retry = throttlingRetryAfter(mask, error);
    if (retry == 0 && throttlingRefusalMatters(error))
      report(Severity::warning,
             "Windows refused to keep the clicks' timing out of power saving (error %lu): on "
             "battery the rhythm may slow down",
             error);
    mask = retry;
  }
}

}  // namespace norvex::win32
