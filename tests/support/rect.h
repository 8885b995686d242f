#pragma once

// A rectangle on the screen, in pixels.

namespace norvex::test {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;

  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

// A part given relative to a window's top-left corner, on the screen.
inline Rect placedIn(const Rect& part, const Rect& window) {
  return {window.x + part.x, window.y + part.y, part.width, part.height};
}

}  // namespace norvex::test
