#pragma once

// An independent copy of the click thread's generator, for tests that replay
// the exact sequence of its draws.

#include <cstdint>

#include "engine/clicker/click_thread.h"
#include "engine/state/click_delay_table.h"

namespace norvex::test {

class ClickReplay {
 public:
  explicit ClickReplay(std::uint32_t seed) : state_(seed) {}

  std::int32_t draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<std::int32_t>((state_ >> 16) & 0x7FFF);
  }
  std::int32_t below(std::int32_t n) { return draw() % n; }

  std::int32_t drawn(WaitDraw wait) { return below(wait.spread) + wait.base; }
  std::int32_t pendingRelease() { return drawn(kPendingReleaseWait); }
  std::int32_t gap(const ClickDelay& row, std::int32_t u) { return trimmed(row.gapMs, gapTrim(u)); }
  std::int32_t hold(const ClickDelay& row, std::int32_t u) {
    return trimmed(row.holdMs, holdTrim(u));
  }

 private:
  std::int32_t trimmed(std::int32_t value, WaitDraw trim) {
    return trimmedWaitMs(value, below(trim.spread) + trim.base);
  }
  std::uint32_t state_;
};

}  // namespace norvex::test
