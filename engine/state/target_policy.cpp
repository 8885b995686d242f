#include "engine/state/target_policy.h"

namespace norvex {
namespace {

struct WindowSearch {
  WindowMatch match;
  std::string_view titlePart;
};

// Only the first kTitleBytesRead bytes of a title are read.
bool titleHolds(const TopLevelWindow& window, std::string_view part) {
  return window.title.substr(0, kTitleBytesRead).find(part) != std::string_view::npos;
}

// One step of the walk: records the window and returns false (stop) when its
// title holds titlePart.
bool matchWindowTitle(const TopLevelWindow& window, WindowSearch& search) {
  if (!titleHolds(window, search.titlePart)) return true;
  search.match = {window.processId, window.window};
  return false;
}

}  // namespace

WindowMatch findWindowByTitle(Platform& platform, std::string_view titlePart) {
  WindowSearch search{{}, titlePart};
  platform.walkTopLevelWindows(
      [&search](const TopLevelWindow& window) { return matchWindowTitle(window, search); });
  return search.match;
}

GameWindows findGameWindows(Platform& platform) {
  GameWindows found;
  platform.walkTopLevelWindows([&found](const TopLevelWindow& window) {
    if (found.minecraft == WindowHandle::none && titleHolds(window, kMinecraftTitle))
      found.minecraft = window.window;
    if (found.lunarClient == WindowHandle::none && titleHolds(window, kLunarClientTitle))
      found.lunarClient = window.window;
    return found.minecraft == WindowHandle::none || found.lunarClient == WindowHandle::none;
  });
  return found;
}

bool isAcceptedTarget(const ClickerState& state, WindowHandle window) {
  // With nothing in front and no game window, "the game is in front" would hold.
  if (window == WindowHandle::none) return false;
  if (state.onlyMinecraft && window != state.minecraftWindow && window != state.lunarClientWindow)
    return false;
  return window != state.ownWindow;
}

bool buttonEdgesMatter(const ClickerState& state) {
  // A held button's release stops its sound and frees the press latch,
  // wherever the foreground has gone meanwhile.
  if (state.leftButtonDown || state.clickSoundStarted) return true;
  return state.clickerEnabled &&
         (state.burstRunning || isAcceptedTarget(state, state.foregroundWindow));
}

}  // namespace norvex
