#pragma once

// The program's version, set once in the top CMakeLists.txt.

#include <string_view>

namespace norvex {

inline constexpr std::string_view kVersion = NORVEX_VERSION;

}  // namespace norvex
