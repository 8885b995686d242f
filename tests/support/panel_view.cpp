#include "tests/support/panel_view.h"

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

std::optional<ShownPanel> openPanelWithInsert(std::chrono::milliseconds timeout) {
  const auto window = pressUntilWindowShows("Insert", "^Norvex$", timeout);
  if (!window) return std::nullopt;
  const auto rect = drawnPanelRect(*window, timeout);
  if (!rect) return std::nullopt;
  return ShownPanel{*window, *rect};
}

}  // namespace norvex::test
