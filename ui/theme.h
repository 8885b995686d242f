#pragma once

// The panel's look: a flat dark grey style and its one font.

#include <cstdint>
#include <span>

struct ImGuiStyle;
struct ImGuiIO;

namespace norvex {

inline constexpr float kPanelFontSize = 17.0f;

// Sets the style members that differ from Dear ImGui's defaults and every colour.
void applyTheme(ImGuiStyle& style);

// Adds the compiled-in Roboto Medium at 17 px, used in place, and builds the
// atlas with FreeType without hinting.
void setupPanelFont(ImGuiIO& io);

// The same with other font bytes; empty or unreadable bytes give Dear ImGui's
// built-in font instead, so the panel always has text.
void setupPanelFont(ImGuiIO& io, std::span<const std::uint8_t> ttf);

}  // namespace norvex
