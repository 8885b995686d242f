#pragma once

// Waits that keep the recorded rhythm on Windows' timers, one per thread.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <functional>

namespace norvex::win32 {

// Sleep() rounds up to the system tick (about 15.6 ms); a high-resolution
// waitable timer keeps the recorded rhythm without raising the system's timer
// resolution. Where there is none (before Windows 10 1803), an ordinary timer
// with the resolution raised to 1 ms (raiseResolution, called once at most).
class PreciseSleeper {
 public:
  explicit PreciseSleeper(const std::function<void()>& raiseResolution);
  ~PreciseSleeper();
  PreciseSleeper(const PreciseSleeper&) = delete;
  PreciseSleeper& operator=(const PreciseSleeper&) = delete;

  void sleep(std::int32_t ms);
  // Absolute due times of a waitable timer follow the wall clock, which may be
  // set; the schedule keeps to the performance counter instead, and each wait
  // takes what is left until its deadline.
  void sleepOnSchedule(std::int32_t ms);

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
  LONGLONG ticks(LONGLONG ms) const;
  LONGLONG counterNow() const;
  void waitFor(LONGLONG timerUnits);

  HANDLE timer_;
  LARGE_INTEGER frequency_{};
  LONGLONG deadline_ = 0;  // counter ticks; 0 before the first scheduled wait
  LONGLONG heldUp_ = 0;    // counter ticks spent in deliveries since the thread last slept
};

// On battery or in the background Windows may run the process on efficiency
// cores and stretch its timers (ignoring a raised timer resolution): the
// rhythm would slow down. Asks once to be left out; says so if refused.
void optOutOfPowerThrottling();

}  // namespace norvex::win32
