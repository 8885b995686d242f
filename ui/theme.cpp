#include "ui/theme.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cstdio>

namespace norvex {
namespace {

void applyStyleMembers(ImGuiStyle& style) {
  style.WindowRounding = 0.0f;
  style.GrabRounding = 0.0f;
  style.ChildRounding = 3.0f;
  style.ScrollbarRounding = 3.0f;
  style.FrameRounding = 3.0f;
  style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
}

void applyColours(ImVec4* c) {
  c[ImGuiCol_Text] = ImVec4(1.00f, 1.00f, 1.00f, 1.00f);
  c[ImGuiCol_TextDisabled] = ImVec4(0.50f, 0.50f, 0.50f, 1.00f);
  c[ImGuiCol_WindowBg] = ImVec4(0.08f, 0.08f, 0.08f, 1.00f);
  c[ImGuiCol_ChildBg] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
  c[ImGuiCol_PopupBg] = ImVec4(0.08f, 0.08f, 0.08f, 1.00f);
  c[ImGuiCol_Border] = ImVec4(0.16f, 0.16f, 0.16f, 1.00f);
  c[ImGuiCol_BorderShadow] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
  c[ImGuiCol_FrameBg] = ImVec4(0.12f, 0.12f, 0.12f, 0.80f);
  c[ImGuiCol_FrameBgHovered] = ImVec4(0.14f, 0.14f, 0.14f, 1.00f);
  c[ImGuiCol_FrameBgActive] = ImVec4(0.22f, 0.22f, 0.22f, 1.00f);
  c[ImGuiCol_TitleBg] = ImVec4(0.05f, 0.05f, 0.05f, 1.00f);
  c[ImGuiCol_TitleBgActive] = ImVec4(0.05f, 0.05f, 0.05f, 1.00f);
  c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.00f, 0.00f, 0.00f, 0.51f);
  c[ImGuiCol_MenuBarBg] = ImVec4(0.14f, 0.13f, 0.13f, 0.35f);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0.00f, 0.00f, 0.00f, 0.53f);
  c[ImGuiCol_ScrollbarGrab] = ImVec4(0.13f, 0.13f, 0.13f, 1.00f);
  c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.17f, 0.17f, 0.17f, 1.00f);
  c[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.27f, 0.27f, 0.27f, 1.00f);
  c[ImGuiCol_CheckMark] = ImVec4(0.22f, 0.22f, 0.22f, 1.00f);
  c[ImGuiCol_SliderGrab] = ImVec4(0.16f, 0.17f, 0.17f, 1.00f);
  c[ImGuiCol_SliderGrabActive] = ImVec4(0.42f, 0.42f, 0.42f, 1.00f);
  c[ImGuiCol_Button] = ImVec4(0.14f, 0.14f, 0.14f, 1.00f);
  c[ImGuiCol_ButtonHovered] = ImVec4(0.18f, 0.18f, 0.18f, 1.00f);
  c[ImGuiCol_ButtonActive] = ImVec4(0.22f, 0.22f, 0.22f, 1.00f);
  c[ImGuiCol_Header] = ImVec4(0.16f, 0.16f, 0.16f, 0.31f);
  c[ImGuiCol_HeaderHovered] = ImVec4(0.12f, 0.12f, 0.12f, 1.00f);
  c[ImGuiCol_HeaderActive] = ImVec4(0.18f, 0.18f, 0.18f, 1.00f);
  c[ImGuiCol_Separator] = ImVec4(0.34f, 0.34f, 0.34f, 1.00f);
  c[ImGuiCol_SeparatorHovered] = ImVec4(0.42f, 0.42f, 0.42f, 1.00f);
  c[ImGuiCol_SeparatorActive] = ImVec4(0.81f, 0.81f, 0.81f, 1.00f);
  c[ImGuiCol_ResizeGrip] = ImVec4(0.14f, 0.14f, 0.14f, 1.00f);
  c[ImGuiCol_ResizeGripHovered] = ImVec4(0.17f, 0.17f, 0.18f, 1.00f);
  c[ImGuiCol_ResizeGripActive] = ImVec4(0.23f, 0.23f, 0.23f, 1.00f);
  c[ImGuiCol_Tab] = ImVec4(0.13f, 0.13f, 0.13f, 1.00f);
  c[ImGuiCol_TabHovered] = ImVec4(0.19f, 0.19f, 0.19f, 1.00f);
  c[ImGuiCol_TabActive] = ImVec4(0.44f, 0.45f, 0.45f, 0.49f);
  c[ImGuiCol_TabUnfocused] = ImVec4(0.19f, 0.19f, 0.19f, 0.97f);
  c[ImGuiCol_TabUnfocusedActive] = ImVec4(0.37f, 0.37f, 0.37f, 1.00f);
  c[ImGuiCol_PlotLines] = ImVec4(0.61f, 0.61f, 0.61f, 1.00f);
  c[ImGuiCol_PlotLinesHovered] = ImVec4(1.00f, 0.43f, 0.35f, 1.00f);
  c[ImGuiCol_PlotHistogram] = ImVec4(0.90f, 0.70f, 0.00f, 1.00f);
  c[ImGuiCol_PlotHistogramHovered] = ImVec4(1.00f, 0.60f, 0.00f, 1.00f);
  c[ImGuiCol_TextSelectedBg] = ImVec4(0.26f, 0.59f, 0.98f, 0.35f);
  c[ImGuiCol_DragDropTarget] = ImVec4(1.00f, 1.00f, 0.00f, 0.90f);
  c[ImGuiCol_NavHighlight] = ImVec4(0.26f, 0.59f, 0.98f, 1.00f);
  c[ImGuiCol_NavWindowingHighlight] = ImVec4(1.00f, 1.00f, 1.00f, 0.70f);
  c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 0.20f);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 0.35f);

  // Newer Dear ImGui adds table colours; greys taken from the frames and
  // borders above keep tables in the same flat look.
  c[ImGuiCol_TableHeaderBg] = ImVec4(0.14f, 0.14f, 0.14f, 1.00f);
  c[ImGuiCol_TableBorderStrong] = ImVec4(0.22f, 0.22f, 0.22f, 1.00f);
  c[ImGuiCol_TableBorderLight] = ImVec4(0.16f, 0.16f, 0.16f, 1.00f);
  c[ImGuiCol_TableRowBg] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(1.00f, 1.00f, 1.00f, 0.04f);
}

// Dear ImGui's own face at its design size, 13 px, times the scale.
constexpr float kBuiltInFontSize = 13.0f;

bool addAndBuild(ImFontAtlas& atlas, std::span<const std::uint8_t> ttf, float scale) {
  ImFontConfig config;
  // The bytes live in the program image for its whole life.
  config.FontDataOwnedByAtlas = false;
  const float size = kPanelFontSize * scale;
  std::snprintf(config.Name, sizeof(config.Name), "Roboto Medium, %gpx", size);
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()),
                             size, &config);
  return atlas.Build();
}

}  // namespace

void applyTheme(ImGuiStyle& style) {
  applyStyleMembers(style);
  applyColours(style.Colors);
}

void applyScaledTheme(ImGuiStyle& style, float scale) {
  style = ImGuiStyle();
  applyTheme(style);
  if (scale != 1.0f) style.ScaleAllSizes(scale);
}

void setupPanelFont(ImGuiIO& io, std::span<const std::uint8_t> ttf, float scale) {
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
  if (!ttf.empty() && addAndBuild(atlas, ttf, scale)) return;
  atlas.Clear();
  // What AddFontDefault() picks without a config, at the scaled size.
  ImFontConfig config;
  config.OversampleH = config.OversampleV = 1;
  config.PixelSnapH = true;
  config.SizePixels = kBuiltInFontSize * scale;
  atlas.AddFontDefault(&config);
  atlas.Build();
}

}  // namespace norvex
