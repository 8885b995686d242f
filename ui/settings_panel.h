#pragma once

#include <cstdint>
#include <string>

#include "app/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What the panel keeps from frame to frame besides the Dear ImGui context.
struct PanelState {
  char keyNameText[8] = {};
  std::string toggleButtonLabel;
  bool panelOpen = true;
};

// What the user asked of the window in this frame through the title-bar buttons.
enum class PanelAction { none, close, minimize };

// One frame of the settings panel; needs a current Dear ImGui frame.
PanelAction drawSettingsPanel(ClickerState& state, Platform& platform, PanelState& panel,
                              const WindowSize& size, WindowHandle window);

}  // namespace norvex
