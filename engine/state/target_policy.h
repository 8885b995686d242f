#pragma once

#include <cstdint>
#include <string_view>

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

struct WindowMatch {
  std::uint32_t processId = 0;
  WindowHandle window = WindowHandle::none;
};

inline constexpr std::size_t kTitleBytesRead = 255;

// The titles "Only Minecraft" accepts, as case-sensitive parts of a title.
inline constexpr std::string_view kMinecraftTitle = "Minecraft 1.7";
inline constexpr std::string_view kLunarClientTitle = "Lunar Client";

struct GameWindows {
  WindowHandle minecraft = WindowHandle::none;
  WindowHandle lunarClient = WindowHandle::none;
};

// The first top-level window, in the desktop's order, whose title contains
// titlePart byte for byte; empty text matches the first window.
WindowMatch findWindowByTitle(Platform& platform, std::string_view titlePart);

// Both game windows in one walk: for each title, the first window in the
// desktop's order that holds it, as findWindowByTitle finds it.
GameWindows findGameWindows(Platform& platform);

// The window test shared by clicking and the click sound: never no window,
// never the program's own window, and with "Only Minecraft" only one of the
// two game windows.
bool isAcceptedTarget(const ClickerState& state, WindowHandle window);

// Whether a button edge can change anything: the clicker on and an accepted
// window in front (a burst or the click sound may start), a burst running, or
// the left button held (its release ends the press and its sound). Otherwise a
// backend that samples the buttons need not sample.
bool buttonEdgesMatter(const ClickerState& state);

}  // namespace norvex
