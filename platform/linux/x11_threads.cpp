// Threads, sleeping and the clocks.
#include <errno.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include <string>
#include <utility>

#include "platform/linux/x11_platform.h"
#include "platform/schedule.h"

namespace norvex::x11 {
namespace {

constexpr std::size_t kThreadNameBytes = 15;
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The kernel may otherwise fire a thread's timer up to 50 µs late to merge
// wake-ups; a thread that keeps a schedule wants each one on time.
constexpr unsigned long kScheduledTimerSlackNs = 1;

std::int64_t monotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

// An absolute deadline makes a sleep cut short by a signal resume exactly.
void sleepUntilNs(std::int64_t deadlineNs) {
  const timespec deadline{static_cast<time_t>(deadlineNs / kNsPerSecond),
                          static_cast<long>(deadlineNs % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

std::thread X11Platform::startThread(ThreadRole role, std::function<void()> body) {
  return std::thread([this, shortName = std::string(threadName(role)).substr(0, kThreadNameBytes),
                      body = std::move(body)] {
    pthread_setname_np(pthread_self(), shortName.c_str());
    body();
    forgetScheduleOfThisThread();
  });
}

void X11Platform::sleepMs(std::int32_t ms) {
  if (ms <= 0) return;
  sleepUntilNs(monotonicNowNs() + ms * kNsPerMs);
}

void X11Platform::sleepOnScheduleMs(std::int32_t ms) {
  if (ms <= 0) return;
  std::int64_t deadlineNs;
  {
    std::lock_guard lock(schedulesMutex_);
    // The end of this thread's last scheduled wait; 0 before its first.
    std::int64_t& lastNs = scheduleDeadlinesNs_[std::this_thread::get_id()];
    if (lastNs == 0) prctl(PR_SET_TIMERSLACK, kScheduledTimerSlackNs, 0, 0, 0);
    lastNs =
        nextScheduledDeadline(lastNs, monotonicNowNs(), ms * kNsPerMs, kWakeUpSlackMs * kNsPerMs);
    deadlineNs = lastNs;
  }
  sleepUntilNs(deadlineNs);
}

void X11Platform::forgetScheduleOfThisThread() {
  std::lock_guard lock(schedulesMutex_);
  scheduleDeadlinesNs_.erase(std::this_thread::get_id());
}

std::int64_t X11Platform::calendarSeconds() {
  return static_cast<std::int64_t>(time(nullptr));
}

}  // namespace norvex::x11
