// The deadlines of scheduled waits, as both backends compute them.
#include "platform/schedule.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace norvex::test {
namespace {

constexpr std::int64_t kSlack = 5;

struct DeadlineCase {
  const char* what;
  std::int64_t previous, now, step;
  std::int64_t deadline;
};

TEST(ScheduledDeadline, FollowsThePreviousDeadlineUnlessThereIsNoneOrTheThreadStalled) {
  const DeadlineCase cases[] = {
      {"no schedule yet", 0, 1'000, 50, 1'050},
      {"woke on time", 1'000, 1'000, 50, 1'050},
      {"woke late: the lateness comes off this wait", 1'000, 1'003, 50, 1'050},
      {"late by the whole step: a wait of nothing", 1'000, 1'050, 50, 1'050},
      {"late past the step by the slack: a wait of nothing", 1'000, 1'055, 50, 1'050},
      {"a short step, woken late: still no stall", 1'000, 1'004, 1, 1'001},
      {"stalled past the slack: a new schedule, no catch-up", 1'000, 1'056, 50, 1'106},
  };
  for (const DeadlineCase& c : cases)
    EXPECT_EQ(nextScheduledDeadline(c.previous, c.now, c.step, kSlack), c.deadline) << c.what;
}

struct HeldUpCase {
  const char* what;
  std::int64_t previous, now, step, heldUp, limit;
  std::int64_t deadline;
};

// A send that waited for the receiver's next frame makes the thread late by
// up to that long; it keeps its schedule unless the hold-up passed the limit.
TEST(ScheduledDeadline, LatenessFromHeldUpDeliveriesKeepsTheScheduleUpToTheLimit) {
  const HeldUpCase cases[] = {
      {"held up 14 past a step of 10: kept", 1'000, 1'014, 10, 14, 100, 1'010},
      {"late by the step, the whole hold-up and the slack: kept", 1'000, 1'029, 10, 14, 100, 1'010},
      {"later than the hold-up and the slack explain: a new schedule", 1'000, 1'030, 10, 14, 100,
       1'040},
      {"hold-ups of several steps add up", 1'000, 1'050, 10, 46, 100, 1'010},
      {"a hold-up past the limit counts only to it", 1'000, 1'200, 10, 190, 100, 1'210},
      {"no limit: no excuse", 1'000, 1'030, 10, 14, 0, 1'040},
      {"no schedule yet, whatever held it up", 0, 1'000, 10, 14, 100, 1'010},
  };
  for (const HeldUpCase& c : cases)
    EXPECT_EQ(nextScheduledDeadline(c.previous, c.now, c.step, kSlack, c.heldUp, c.limit),
              c.deadline)
        << c.what;
}

// A receiver that takes a message only at its 16 ms frames: every send waits
// for the next frame, and the thread wakes from each wait a little late. Over
// a run of steps as short as the table's at a high Up Scale Factor, some
// shorter than that lateness, the waits still end on the schedule, so the
// rate is the one asked for.
TEST(ScheduledDeadline, AFramePacedReceiverAndLateWakeUpsDoNotSlowTheSchedule) {
  constexpr std::int64_t kFrame = 16, kLimit = 100, kWakeUp = 2;
  const std::int64_t steps[] = {45, 9, 30, 1, 7, 12, 60, 3, 41, 25};
  std::int64_t deadline = nextScheduledDeadline(0, 1'000, steps[0], kSlack);
  std::int64_t wanted = 1'000 + steps[0];
  std::int64_t now = deadline, heldUp = 0;
  for (int i = 1; i < 1'000; ++i) {
    const std::int64_t sendEnd = (now / kFrame + 1) * kFrame;  // the receiver's next frame
    heldUp += sendEnd - now;
    now = sendEnd;
    const std::int64_t step = steps[i % 10];
    deadline = nextScheduledDeadline(deadline, now, step, kSlack, heldUp, kLimit);
    wanted += step;
    if (deadline > now) {
      heldUp = 0;
      now = deadline + kWakeUp;
    }
  }
  EXPECT_EQ(deadline, wanted);
}

TEST(ScheduledDeadline, LateWakeUpsDoNotAddUpOverARun) {
  constexpr std::int64_t kStart = 10'000, kStep = 70, kLate = 3;
  std::int64_t deadline = nextScheduledDeadline(0, kStart, kStep, kSlack);
  for (int i = 1; i < 1'000; ++i)
    deadline = nextScheduledDeadline(deadline, deadline + kLate, kStep, kSlack);
  EXPECT_EQ(deadline, kStart + 1'000 * kStep);
}

}  // namespace
}  // namespace norvex::test
