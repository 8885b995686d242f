#pragma once

#include <array>
#include <cstdint>

namespace norvex {

struct ClickDelay {
  std::int32_t gapMs;   // button up before the press
  std::int32_t holdMs;  // press held before the release
};

inline constexpr std::size_t kClickDelayCount = 667;

// The click rhythm, played in order. Constant data: never torn down,
// so workers that outlive main can still read it.
extern const std::array<ClickDelay, kClickDelayCount> clickDelayTable;

}  // namespace norvex
