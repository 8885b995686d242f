#pragma once

#include <cstdint>

namespace norvex {

// The click thread's own generator: a 32-bit linear congruential step whose
// bits 16..30 make a draw of 0..32767.
class ClickRandom {
 public:
  explicit ClickRandom(std::uint32_t seed) : state_(seed) {}

  std::int32_t draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<std::int32_t>((state_ >> 16) & 0x7FFFu);
  }
  // A fresh draw reduced by n (n > 0).
  std::int32_t below(std::int32_t n) { return draw() % n; }

 private:
  std::uint32_t state_;
};

}  // namespace norvex
