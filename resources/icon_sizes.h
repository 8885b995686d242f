#pragma once

// Sizes the icon generator draws. The window icon blob holds the window
// sizes in this order, each as square RGBA rows, top row first.

#include <array>

namespace norvex {

inline constexpr std::array kWindowIconSizes{16, 32, 48, 64, 128};
inline constexpr std::array kDesktopIconSizes{16, 32, 48, 64, 128, 256};

}  // namespace norvex
