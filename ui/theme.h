#pragma once

// The panel's look: a flat dark grey style and its one font.

#include <cstdint>
#include <span>

struct ImGuiStyle;
struct ImGuiIO;

namespace norvex {

// At content scale 1; at scale s every size of the panel is s times this one.
inline constexpr float kPanelFontSize = 17.0f;

// Sets the style members that differ from Dear ImGui's defaults and every colour.
void applyTheme(ImGuiStyle& style);

// Replaces the style with Dear ImGui's defaults, the theme, and every size
// scaled by the display's content scale; at scale 1 that is the theme alone.
void applyScaledTheme(ImGuiStyle& style, float scale);

// Replaces the atlas's fonts with the panel's font (Roboto Medium, as the
// desktop's record gives it), rasterised at 17 px times the scale, used in
// place, and builds the atlas with FreeType without hinting. Empty or
// unreadable bytes give Dear ImGui's built-in font instead, so the panel
// always has text.
void setupPanelFont(ImGuiIO& io, std::span<const std::uint8_t> ttf, float scale = 1.0f);

}  // namespace norvex
