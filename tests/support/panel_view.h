#pragma once

// The settings panel as it shows on the screen: where its parts are, relative
// to the window's top-left corner, and the colours that tell its state.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/rect.h"
#include "tests/support/screenshot.h"
#include "ui/settings_panel.h"

namespace norvex::test {

// The panel is tested on a screen of this size: centred, it leaves room for
// a window on either side.
inline constexpr int kPanelScreenWidth = 1024;
inline constexpr int kPanelScreenHeight = 768;

inline constexpr int kPanelWidth = kPanelWindowSize.width;
inline constexpr int kPanelHeight = kPanelWindowSize.height;
inline constexpr Rect kTitleBarLeft{4, 3, 96, 17};  // left of the centred title
inline constexpr Rect kStatusText{6, 26, 60, 24};   // "Off" / "On"
inline constexpr Rect kBlockhitBox{74, 110, 22, 22};
inline constexpr Rect kPlaySoundBox{96, 137, 22, 22};
inline constexpr Rect kBelowBlockhit{140, 145, 200, 16};       // where "Blockhit Chance" appears
inline constexpr Rect kTitleText{0, 0, kPanelWidth - 50, 23};  // the title bar short of its buttons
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
// The dark tick mark of a ticked box.
inline bool isTick(Rgb c) {
  return isGrey(c, 56, 6);
}

// Drawn once the first frame is on screen: the title bar is near-black.
inline bool panelDrawn(const Screenshot& shot, const Rect& window) {
  return shot.count(placedIn(kTitleBarLeft, window), [](Rgb c) { return isGrey(c, 13); }) >
         kTitleBarLeft.width * kTitleBarLeft.height * 9 / 10;
}

// A part given for the panel at display scale 1, where it is at this scale.
inline Rect scaledPart(const Rect& part, float scale) {
  const auto scaled = [scale](int length) { return int(float(length) * scale); };
  return {scaled(part.x), scaled(part.y), scaled(part.width), scaled(part.height)};
}

// What a drawn panel shows at some display scale, for comparing it with the
// panel at scale 1.
struct PanelMeasure {
  Rect window;
  Rect statusText;  // the ink of "Off"
  Rect titleText;   // the ink of the centred title
};

// Empty when the status or the title shows no text.
std::optional<PanelMeasure> measurePanel(const Screenshot& shot, const Rect& window, float scale);

// The shown panel, once its status and title show text; the screenshot
// measured is kept at screenshotPath. Empty when no text shows in time.
std::optional<PanelMeasure> measureShownPanel(const Rect& window, float scale,
                                              const std::string& screenshotPath);

// The status and title text against the panel at scale 1: each side within a
// tenth and a pixel of that one's times the scale. What differs, one line
// each; empty when all agree.
std::vector<std::string> textScaleMismatches(const PanelMeasure& measured, float scale,
                                             const PanelMeasure& atScaleOne);

// The panel's window and where it is on the screen.
struct ShownPanel {
  std::string window;
  Rect rect;
};

// The window's rectangle once it is viewable and its first frame is on the
// screen; empty when that does not happen in time.
std::optional<Rect> drawnPanelRect(const std::string& window, std::chrono::milliseconds timeout);

// One Insert, typed into whatever has the focus once the program's keyboard
// watch listens; then the panel shows and is drawn. Empty, with why, otherwise.
std::optional<ShownPanel> openPanelWithInsert(pid_t program, std::chrono::milliseconds timeout,
                                              std::string& whyNot);

}  // namespace norvex::test
