#pragma once

// An independent copy of the click thread's generator, for tests that replay
// the exact sequence of its draws.

#include <cstdint>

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

  std::int32_t pendingRelease() { return below(50) + 30; }
  std::int32_t gap(const ClickDelay& row, std::int32_t u) {
    return trimmed(row.gapMs, below(u + 18) + 10 + u / 2);
  }
  std::int32_t hold(const ClickDelay& row, std::int32_t u) {
    return trimmed(row.holdMs, below(u + 14) + 5 + u / 2);
  }

 private:
  static std::int32_t trimmed(std::int32_t value, std::int32_t trim) {
    return value > trim ? value - trim : value;
  }
  std::uint32_t state_;
};

}  // namespace norvex::test
