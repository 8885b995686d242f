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

// The first top-level window, in the desktop's order, whose title contains
// titlePart byte for byte; empty text matches the first window.
WindowMatch findWindowByTitle(Platform& platform, std::string_view titlePart);

// The window test shared by clicking and the click sound: never no window,
// never the program's own window, and with "Only Minecraft" only one of the
// two game windows.
bool isAcceptedTarget(const ClickerState& state, WindowHandle window);

}  // namespace norvex
