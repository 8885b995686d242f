#pragma once

// The deadlines of scheduled waits (Platform::sleepOnScheduleMs), the same
// for every backend that keeps its own clock.

#include <cstdint>

namespace norvex {

// A thread woken this much past its deadline has not stalled: timers wake a
// little late (about a millisecond under Wine), later than some of the
// table's shortest waits last, and counting that as a stall would drop the
// rest of the schedule each time.
inline constexpr std::int32_t kWakeUpSlackMs = 5;

// The end of a scheduled wait of step after the one that ended at previous
// (0: none yet), in any one unit of a monotonic clock: a step after previous,
// or a step from now for a thread that has no schedule yet or has stalled, so
// that a stall never ends in a catch-up burst. The thread has stalled when it
// is later for the new deadline than wakeUpSlack and what held it up explain.
// heldUp is how long the thread's deliveries have kept it since it last slept
// (a receiver that takes messages once per frame keeps each send until its
// next frame): that much more lateness, up to heldUpLimit, is no stall, and the
// schedule goes on, so the rhythm loses nothing to the receiver's frames.
constexpr std::int64_t nextScheduledDeadline(std::int64_t previous, std::int64_t now,
                                             std::int64_t step, std::int64_t wakeUpSlack,
                                             std::int64_t heldUp = 0,
                                             std::int64_t heldUpLimit = 0) {
  const std::int64_t deadline = previous + step;
  const std::int64_t excused = heldUp < heldUpLimit ? heldUp : heldUpLimit;
  return previous == 0 || deadline + excused + wakeUpSlack < now ? now + step : deadline;
}

}  // namespace norvex
