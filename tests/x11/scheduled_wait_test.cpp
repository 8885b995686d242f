// Scheduled waits: each ends a step after the last one ended, not after the
// thread woke. Only lower bounds are checked here; how close they come is
// for the benchmarks.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/clock.h"
#include "tests/x11/platform_fixture.h"

namespace norvex::test {
namespace {

TEST_F(PlatformOnDesktop, ScheduledWaitsKeepTheirStepsAndBeginAgainAfterAStall) {
  constexpr std::int32_t kStepMs = 5;
  constexpr int kSteps = 20;
  // A thread of its own: its first scheduled wait begins a schedule from now.
  std::int64_t runUs = 0, stalledUs = 0;
  std::thread([&] {
    const std::int64_t start = monotonicMicroseconds();
    for (int i = 0; i < kSteps; ++i) platform_->sleepOnScheduleMs(kStepMs);
    runUs = monotonicMicroseconds() - start;
    // Behind by more than a step: the next wait is a whole step, not a catch-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kStepMs));
    const std::int64_t stallEnd = monotonicMicroseconds();
    platform_->sleepOnScheduleMs(kStepMs);
    stalledUs = monotonicMicroseconds() - stallEnd;
  }).join();
  EXPECT_GE(runUs, kSteps * kStepMs * 1000LL);
  EXPECT_GE(stalledUs, kStepMs * 1000LL);
}

}  // namespace
}  // namespace norvex::test
