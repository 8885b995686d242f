#pragma once

// The seam's names for what a key means: Windows' virtual-key numbers, which
// the Win32 backend passes on as they come and every other backend
// translates to. Only the keys the engine acts on are named here.

#include <cstdint>

namespace norvex {

inline constexpr std::uint32_t kVkEscape = 0x1B;
inline constexpr std::uint32_t kVkInsert = 0x2D;
inline constexpr std::uint32_t kVkE = 0x45;

}  // namespace norvex
