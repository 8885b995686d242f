#include "tests/support/screenshot.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"

namespace norvex::test {

std::optional<Screenshot> Screenshot::take() {
  const std::string ppm =
      runProgram({"import", "-silent", "-window", "root", "-depth", "8", "ppm:-"}, onHostDisplay())
          .out;
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
  in.get();  // the single whitespace before the pixels
  const std::size_t offset = std::size_t(in.tellg());
  const std::size_t bytes = std::size_t(width) * height * 3;
  if (ppm.size() < offset + bytes) return std::nullopt;
  Screenshot shot;
  shot.width_ = width;
  shot.height_ = height;
  shot.rgb_.assign(ppm.begin() + long(offset), ppm.begin() + long(offset + bytes));
  return shot;
}

Rgb Screenshot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
  const std::size_t i = (std::size_t(y) * width_ + x) * 3;
  return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

int Screenshot::count(const Rect& region, const std::function<bool(Rgb)>& match) const {
  int n = 0;
  for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, height_); ++y)
    for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, width_); ++x)
      if (match(at(x, y))) ++n;
  return n;
}

std::optional<Rect> Screenshot::boundsOf(const Rect& region,
                                         const std::function<bool(Rgb)>& match) const {
  int left = width_, top = height_, right = -1, bottom = -1;
  for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, height_); ++y) {
    for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, width_); ++x) {
      if (!match(at(x, y))) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

void Screenshot::save(const std::string& path) const {
  const std::string ppmPath = path + ".ppm";
  {
    std::ofstream out(ppmPath, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb_.data()), std::streamsize(rgb_.size()));
  }
  runProgram({"convert", ppmPath, path});
  std::remove(ppmPath.c_str());
}

std::optional<Screenshot> waitForScreenshot(const std::function<bool(const Screenshot&)>& ok,
                                            const std::string& savePath,
                                            std::chrono::milliseconds timeout) {
  std::optional<Screenshot> last;
  const bool seen = waitUntil(
      [&] {
        last = Screenshot::take();
        return last && ok(*last);
      },
      timeout, 200ms);
  if (last) last->save(savePath);
  return seen ? last : std::nullopt;
}

}  // namespace norvex::test
