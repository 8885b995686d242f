#pragma once

// The program's icon as square RGBA images, for the window and the tray.

#include <cstdint>
#include <span>
#include <vector>

namespace norvex {

struct IconImage {
  int size = 0;                        // width and height in pixels
  std::span<const std::uint8_t> rgba;  // straight alpha, top row first
};

// Every embedded size, smallest first.
std::vector<IconImage> windowIcons();

// The icon at another size: an area average of the smallest image at least
// that large (or of the largest one). Straight-alpha RGBA, top row first.
std::vector<std::uint8_t> iconAtSize(const std::vector<IconImage>& icons, int size);

}  // namespace norvex
