#pragma once

// The screen of the desktop in $DISPLAY (or of its host display, see
// desktop_tools.h) as a picture, for what only shows in pixels: the panel's
// drawing, the tray icon.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/rect.h"
#include "tests/support/wait.h"

namespace norvex::test {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class Screenshot {
 public:
  // The whole screen, through ImageMagick's import; empty when it fails.
  static std::optional<Screenshot> take();

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  // How many pixels of the region (clipped to the screen) match.
  int count(const Rect& region, const std::function<bool(Rgb)>& match) const;
  // The bounding box of the matching pixels in the region; empty if none.
  std::optional<Rect> boundsOf(const Rect& region, const std::function<bool(Rgb)>& match) const;
  // Writes a PNG for people to look at.
  void save(const std::string& path) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

// Screenshots until one satisfies ok or the time is up; the last one taken is
// saved at savePath for people to look at. The one that satisfied ok, if any.
std::optional<Screenshot> waitForScreenshot(const std::function<bool(const Screenshot&)>& ok,
                                            const std::string& savePath,
                                            std::chrono::milliseconds timeout = kPatience);

}  // namespace norvex::test
