#include "tests/support/panel_view.h"

#include <cmath>

#include "tests/support/desktop_tools.h"
#include "tests/support/wait.h"

namespace norvex::test {

std::optional<Rect> drawnPanelRect(const std::string& window, std::chrono::milliseconds timeout) {
  std::optional<Rect> rect;
  const bool drawn = waitUntil(
      [&] {
        rect = isViewable(window) ? windowRect(window) : std::nullopt;
        const auto shot = rect ? Screenshot::take() : std::nullopt;
        return shot && panelDrawn(*shot, *rect);
      },
      timeout, 200ms);
  return drawn ? rect : std::nullopt;
}

std::optional<PanelMeasure> measurePanel(const Screenshot& shot, const Rect& window, float scale) {
  const auto status = shot.boundsOf(placedIn(scaledPart(kStatusText, scale), window), isLightGrey);
  const auto title = shot.boundsOf(placedIn(scaledPart(kTitleText, scale), window), isBright);
  if (!status || !title) return std::nullopt;
  return PanelMeasure{window, *status, *title};
}

std::optional<PanelMeasure> measureShownPanel(const Rect& window, float scale,
                                              const std::string& screenshotPath) {
  std::optional<PanelMeasure> measure;
  waitForScreenshot(
      [&](const Screenshot& shot) {
        return (measure = measurePanel(shot, window, scale)).has_value();
      },
      screenshotPath);
  return measure;
}

std::vector<std::string> textScaleMismatches(const PanelMeasure& measured, float scale,
                                             const PanelMeasure& atScaleOne) {
  std::vector<std::string> mismatches;
  const auto compare = [&](int length, int atScale1, const char* what) {
    const float expected = float(atScale1) * scale;
    if (std::abs(float(length) - expected) > expected * 0.1f + 1.0f)
      mismatches.push_back(std::string(what) + ": " + std::to_string(length) + " px, " +
                           std::to_string(atScale1) + " px at 100 %");
  };
  compare(measured.statusText.width, atScaleOne.statusText.width, "\"Off\" wide");
  compare(measured.statusText.height, atScaleOne.statusText.height, "\"Off\" high");
  compare(measured.titleText.width, atScaleOne.titleText.width, "title wide");
  compare(measured.titleText.height, atScaleOne.titleText.height, "title high");
  return mismatches;
}

std::optional<ShownPanel> openPanelWithInsert(pid_t program, std::chrono::milliseconds timeout,
                                              std::string& whyNot) {
  const auto window = pressOnceForWindow(program, "Insert", "^Norvex$", timeout, whyNot);
  if (!window) return std::nullopt;
  const auto rect = drawnPanelRect(*window, timeout);
  if (!rect) {
    whyNot = "the panel showed but was never drawn";
    return std::nullopt;
  }
  return ShownPanel{*window, *rect};
}

}  // namespace norvex::test
