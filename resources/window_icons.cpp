/*
 * Cuts the embedded window-icon blob into one square RGBA image per entry of kWindowIconSizes, and
 * scales those images to other sizes on request. windowIcons hands out spans, which are views into
 * the blob rather than copies, while iconAtSize fills a fresh buffer that the caller owns.
 * iconAtSize takes its source image from sourceFor, then averages boxes of source pixels,
 * weighting colour by alpha.
 */
#include "resources/window_icons.h"

#include <algorithm>

#include "resources/embedded.h"
#include "resources/icon_sizes.h"

namespace norvex {

std::vector<IconImage> windowIcons() {
  const std::span<const std::uint8_t> blob = windowIconPixels();
  std::vector<IconImage> icons;
  std::size_t offset = 0;
  for (const int size : kWindowIconSizes) {
    const std::size_t bytes = std::size_t(size) * size * 4;
    // Stops at the first size the blob cannot fully hold, so a short blob gives only the leading
    // sizes: 16 needs 1024 bytes, and 32 another 4096.
    if (offset + bytes > blob.size()) break;
    icons.push_back({size, blob.subspan(offset, bytes)});
    offset += bytes;
  }
  return icons;
}

namespace {

// Prefers the smallest image at least size wide, so that scaling goes down; failing that, it takes
// the largest. It gives nullptr only when icons is empty.
const IconImage* sourceFor(const std::vector<IconImage>& icons, int size) {
  const IconImage* best = nullptr;
  for (const IconImage& icon : icons)
    if (icon.size >= size && (!best || icon.size < best->size)) best = &icon;
  if (best) return best;
  for (const IconImage& icon : icons)
    if (!best || icon.size > best->size) best = &icon;
  return best;
}

}  // namespace

std::vector<std::uint8_t> iconAtSize(const std::vector<IconImage>& icons, int size) {
  // Zero-filled, so a pixel whose box has no alpha stays fully transparent black; a size of zero
  // or less gives an empty buffer.
  std::vector<std::uint8_t> out(std::size_t(std::max(size, 0)) * std::max(size, 0) * 4, 0);
  const IconImage* source = sourceFor(icons, size);
  if (!source || size <= 0) return out;
  // Source pixels per output pixel. A 32 source at size 20 gives 1.6, so output x=1 covers source
  // columns 1 and 2 (x0=1, x1=3). When enlarging, the max keeps at least one column: scale 0.5 at
  // x=1 gives column 0 only.
  const double scale = double(source->size) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Each output pixel averages the source pixels whose centres fall in its footprint,
      // weighting colour by alpha so transparent edges do not darken.
      const int x0 = int(x * scale), x1 = std::max(x0 + 1, int((x + 1) * scale));
      const int y0 = int(y * scale), y1 = std::max(y0 + 1, int((y + 1) * scale));
      double r = 0, g = 0, b = 0, a = 0;
      int count = 0;
      // The min keeps the box inside the source where rounding would run past its edge.
      for (int sy = y0; sy < std::min(y1, source->size); ++sy) {
        for (int sx = x0; sx < std::min(x1, source->size); ++sx) {
          const std::uint8_t* p = &source->rgba[(std::size_t(sy) * source->size + sx) * 4];
          r += p[0] * double(p[3]);
          g += p[1] * double(p[3]);
          b += p[2] * double(p[3]);
          a += p[3];
          ++count;
        }
      }
      std::uint8_t* o = &out[(std::size_t(y) * size + x) * 4];
      if (a > 0) {
        o[0] = std::uint8_t(r / a + 0.5);
        o[1] = std::uint8_t(g / a + 0.5);
        o[2] = std::uint8_t(b / a + 0.5);
      }
      // Alpha is the plain mean over the box, while colour above is divided by the summed alpha,
      // so a half-transparent edge keeps its true colour.
      o[3] = std::uint8_t(a / std::max(count, 1) + 0.5);
    }
  }
  return out;
}

}  // namespace norvex
