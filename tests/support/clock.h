#pragma once

// The one clock of the tests, the recorder and the benchmarks: CLOCK_MONOTONIC,
// so that times taken in different processes compare.

#include <time.h>

#include <cstdint>

namespace norvex::test {

inline std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

inline std::int64_t monotonicMicroseconds() {
  return monotonicNs() / 1'000;
}

}  // namespace norvex::test
