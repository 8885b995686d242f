#pragma once

// The settings panel as it shows on the screen: where its parts are, relative
// to the window's top-left corner, and the colours that tell its state.

#include <cstdlib>

#include "tests/support/rect.h"
#include "tests/support/screenshot.h"

namespace norvex::test {

// The panel is tested on a screen of this size: centred, it leaves room for
// a window on either side.
inline constexpr int kPanelScreenWidth = 1024;
inline constexpr int kPanelScreenHeight = 768;

inline constexpr int kPanelWidth = 365;
inline constexpr int kPanelHeight = 380;
inline constexpr Rect kTitleBarLeft{4, 3, 96, 17};  // left of the centred title
inline constexpr Rect kStatusText{6, 26, 60, 24};   // "Off" / "On"
inline constexpr Rect kBlockhitBox{74, 110, 22, 22};
inline constexpr Rect kMinimizeButton{kPanelWidth - 47, 0, 22, 22};
inline constexpr Rect kCloseButton{kPanelWidth - 22, 0, 22, 22};

inline bool isGrey(Rgb c, int level, int tolerance = 4) {
  return std::abs(c.r - level) <= tolerance && std::abs(c.g - level) <= tolerance &&
         std::abs(c.b - level) <= tolerance;
}
inline bool isGreen(Rgb c) {
  return c.g > 150 && c.r < 90 && c.b < 90;
}
inline bool isLightGrey(Rgb c) {
  return c.r > 150 && std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12;
}
inline bool isBright(Rgb c) {
  return c.r > 150 && c.g > 150 && c.b > 150;
}
inline bool isDark(Rgb c) {
  return c.r < 80 && c.g < 80 && c.b < 80;
}

// Drawn once the first frame is on screen: the title bar is near-black.
inline bool panelDrawn(const Screenshot& shot, const Rect& window) {
  return shot.count(placedIn(kTitleBarLeft, window), [](Rgb c) { return isGrey(c, 13); }) >
         kTitleBarLeft.width * kTitleBarLeft.height * 9 / 10;
}

}  // namespace norvex::test
