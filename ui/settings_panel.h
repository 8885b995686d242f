#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The panel's window at content scale 1; at scale s it is s times as large,
// and so is everything in it.
inline constexpr WindowSize kPanelWindowSize{365, 380};

// What the panel keeps from frame to frame besides the Dear ImGui context.
struct PanelState {
  // The toggle key's name as shown: at most 7 bytes of UTF-8, a to z upper-cased.
  char keyNameText[8] = {};
  // The scan code keyNameText names; looked up again only when it changes.
  std::optional<std::uint32_t> namedScanCode;
  std::string toggleButtonLabel;
};

// What the user asked of the window in this frame through the title-bar buttons.
enum class PanelAction { none, close, minimize };

// The name of the key at a scan code, UTF-8; empty when it has none.
using KeyNameLookup = std::function<std::string(std::uint32_t scanCode)>;

// One frame of the settings panel; needs a current Dear ImGui frame with the
// panel's font and theme. The caller carries out the returned action natively.
PanelAction drawSettingsPanel(ClickerState& state, const KeyNameLookup& keyName, PanelState& panel,
                              const WindowSize& size, WindowHandle window);

}  // namespace norvex
