// The deadlines of scheduled waits, as both backends compute them.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace norvex::test {
namespace {

struct DeadlineCase {
  const char* what;
  std::int64_t previous, now, step;
  std::int64_t deadline;
};

TEST(ScheduledDeadline, FollowsThePreviousDeadlineUnlessThereIsNoneOrTheThreadFellBehind) {
  const DeadlineCase cases[] = {
      {"no schedule yet", 0, 1'000, 50, 1'050},
      {"woke on time", 1'000, 1'000, 50, 1'050},
      {"woke late: the lateness comes off this wait", 1'000, 1'003, 50, 1'050},
      {"late by almost the step", 1'000, 1'049, 50, 1'050},
      {"late by the whole step: a wait of nothing", 1'000, 1'050, 50, 1'050},
      {"stalled past it: a new schedule, no catch-up", 1'000, 1'051, 50, 1'101},
  };
  for (const DeadlineCase& c : cases)
    EXPECT_EQ(nextScheduledDeadline(c.previous, c.now, c.step), c.deadline) << c.what;
}

TEST(ScheduledDeadline, LateWakeUpsDoNotAddUpOverARun) {
  constexpr std::int64_t kStart = 10'000, kStep = 70, kLate = 3;
  std::int64_t deadline = nextScheduledDeadline(0, kStart, kStep);
  for (int i = 1; i < 1'000; ++i)
    deadline = nextScheduledDeadline(deadline, deadline + kLate, kStep);
  EXPECT_EQ(deadline, kStart + 1'000 * kStep);
}

}  // namespace
}  // namespace norvex::test
