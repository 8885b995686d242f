#pragma once

#include <cstdint>
#include <string>

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What the panel keeps from frame to frame besides the Dear ImGui context.
struct PanelState {
  // The toggle key's name as shown: at most 7 bytes of UTF-8, a to z upper-cased.
  char keyNameText[8] = {};
  std::string toggleButtonLabel;
};

// What the user asked of the window in this frame through the title-bar buttons.
enum class PanelAction { none, close, minimize };

// One frame of the settings panel; needs a current Dear ImGui frame with the
// panel's font and theme. The caller carries out the returned action natively.
PanelAction drawSettingsPanel(ClickerState& state, Platform& platform, PanelState& panel,
                              const WindowSize& size, WindowHandle window);

}  // namespace norvex
