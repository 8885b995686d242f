/*
 * Polling loops behind the tests' waits: waitUntil retries a condition with growing pauses, and
 * waitUntilSteady uses it to wait until a count stops changing.
 */
#include "tests/support/wait.h"

#include <algorithm>
#include <thread>

namespace norvex::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds longestPause) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // With the default cap the pauses run 1, 2, 4, … 64, then 100 ms each.
  std::chrono::milliseconds pause = std::min<std::chrono::milliseconds>(1ms, longestPause);
  for (;;) {
    // The condition is tested at least once, even with a zero timeout.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, longestPause);
  }
}

bool waitUntilSteady(const std::function<std::size_t()>& count, std::chrono::milliseconds steadyFor,
                     std::chrono::milliseconds timeout) {
  // Quiet time is counted from this first reading, so a count that never changes passes after
  // steadyFor.
  std::size_t seen = count();
  auto changedAt = std::chrono::steady_clock::now();
  return waitUntil(
      [&] {
        const std::size_t now = count();
        if (now != seen) {
          seen = now;
          changedAt = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - changedAt >= steadyFor;
      },
      timeout, 50ms);
}

}  // namespace norvex::test
