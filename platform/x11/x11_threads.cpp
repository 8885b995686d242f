// Threads, sleeping and the clocks.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <string>
#include <utility>

#include "platform/x11/x11_backend.h"

namespace norvex::x11 {
namespace {

constexpr std::size_t kThreadNameBytes = 15;

timespec monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace

std::thread X11Platform::startThread(const char* name, std::function<void()> body) {
  return std::thread(
      [shortName = std::string(name).substr(0, kThreadNameBytes), body = std::move(body)] {
        pthread_setname_np(pthread_self(), shortName.c_str());
        body();
      });
}

void X11Platform::sleepMs(std::int32_t ms) {
  if (ms <= 0) return;
  // An absolute deadline makes a sleep cut short by a signal resume exactly.
  timespec deadline = monotonicNow();
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::int64_t X11Platform::calendarSeconds() {
  return static_cast<std::int64_t>(time(nullptr));
}

}  // namespace norvex::x11
