// The panel's style, colours and font.

#include "ui/theme.h"

#include <gtest/gtest.h>
// Dear ImGui 1.90 refuses imgui_internal.h (through the harness) without it.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "resources/embedded.h"
#include "tests/gui/panel_harness.h"

namespace norvex::test {
namespace {

// Compares all four channels with exact float equality and no tolerance, so an expected value
// passes only if it is the very float the theme stores: 0.08f matches 0.08f, but not 0.0801f.
bool sameColour(const ImVec4& a, const ImVec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

TEST(Theme, SetsEveryColour) {
  ImGuiStyle style;
  const ImVec4 untouched(-1.0f, -1.0f, -1.0f, -1.0f);
  // Every slot starts as -1 in all four channels, a marker the loop below can tell apart, so any
  // index that applyTheme leaves untouched fails under ImGui's own name for it.
  for (ImVec4& colour : style.Colors) colour = untouched;
  applyTheme(style);
  // Runs to ImGuiCol_COUNT, so indices that the fixed table in the next test leaves out are
  // covered too.
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    EXPECT_FALSE(sameColour(style.Colors[i], untouched)) << ImGui::GetStyleColorName(i);
  }
}

TEST(Theme, SetsTheNamedValues) {
  ImGuiStyle style;
  applyTheme(style);
  // Only the indices listed here are pinned to exact values; the table colours are left out and
  // checked more loosely further down.
  const struct {
    ImGuiCol index;
    ImVec4 colour;
  } cases[] = {
      {ImGuiCol_Text, {1.00f, 1.00f, 1.00f, 1.00f}},
      {ImGuiCol_TextDisabled, {0.50f, 0.50f, 0.50f, 1.00f}},
      {ImGuiCol_WindowBg, {0.08f, 0.08f, 0.08f, 1.00f}},
      {ImGuiCol_ChildBg, {0.00f, 0.00f, 0.00f, 0.00f}},
      {ImGuiCol_PopupBg, {0.08f, 0.08f, 0.08f, 1.00f}},
      {ImGuiCol_Border, {0.16f, 0.16f, 0.16f, 1.00f}},
      {ImGuiCol_BorderShadow, {0.00f, 0.00f, 0.00f, 0.00f}},
      {ImGuiCol_FrameBg, {0.12f, 0.12f, 0.12f, 0.80f}},
      {ImGuiCol_FrameBgHovered, {0.14f, 0.14f, 0.14f, 1.00f}},
      {ImGuiCol_FrameBgActive, {0.22f, 0.22f, 0.22f, 1.00f}},
      {ImGuiCol_TitleBg, {0.05f, 0.05f, 0.05f, 1.00f}},
      {ImGuiCol_TitleBgActive, {0.05f, 0.05f, 0.05f, 1.00f}},
      {ImGuiCol_TitleBgCollapsed, {0.00f, 0.00f, 0.00f, 0.51f}},
      {ImGuiCol_MenuBarBg, {0.14f, 0.13f, 0.13f, 0.35f}},
      {ImGuiCol_ScrollbarBg, {0.00f, 0.00f, 0.00f, 0.53f}},
      {ImGuiCol_ScrollbarGrab, {0.13f, 0.13f, 0.13f, 1.00f}},
      {ImGuiCol_ScrollbarGrabHovered, {0.17f, 0.17f, 0.17f, 1.00f}},
      {ImGuiCol_ScrollbarGrabActive, {0.27f, 0.27f, 0.27f, 1.00f}},
      {ImGuiCol_CheckMark, {0.22f, 0.22f, 0.22f, 1.00f}},
      {ImGuiCol_SliderGrab, {0.16f, 0.17f, 0.17f, 1.00f}},
      {ImGuiCol_SliderGrabActive, {0.42f, 0.42f, 0.42f, 1.00f}},
      {ImGuiCol_Button, {0.14f, 0.14f, 0.14f, 1.00f}},
      {ImGuiCol_ButtonHovered, {0.18f, 0.18f, 0.18f, 1.00f}},
      {ImGuiCol_ButtonActive, {0.22f, 0.22f, 0.22f, 1.00f}},
      {ImGuiCol_Header, {0.16f, 0.16f, 0.16f, 0.31f}},
      {ImGuiCol_HeaderHovered, {0.12f, 0.12f, 0.12f, 1.00f}},
      {ImGuiCol_HeaderActive, {0.18f, 0.18f, 0.18f, 1.00f}},
      {ImGuiCol_Separator, {0.34f, 0.34f, 0.34f, 1.00f}},
      {ImGuiCol_SeparatorHovered, {0.42f, 0.42f, 0.42f, 1.00f}},
      {ImGuiCol_SeparatorActive, {0.81f, 0.81f, 0.81f, 1.00f}},
      {ImGuiCol_ResizeGrip, {0.14f, 0.14f, 0.14f, 1.00f}},
      {ImGuiCol_ResizeGripHovered, {0.17f, 0.17f, 0.18f, 1.00f}},
      {ImGuiCol_ResizeGripActive, {0.23f, 0.23f, 0.23f, 1.00f}},
      {ImGuiCol_Tab, {0.13f, 0.13f, 0.13f, 1.00f}},
      {ImGuiCol_TabHovered, {0.19f, 0.19f, 0.19f, 1.00f}},
      {ImGuiCol_TabActive, {0.44f, 0.45f, 0.45f, 0.49f}},
      {ImGuiCol_TabUnfocused, {0.19f, 0.19f, 0.19f, 0.97f}},
      {ImGuiCol_TabUnfocusedActive, {0.37f, 0.37f, 0.37f, 1.00f}},
      {ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.00f}},
      {ImGuiCol_PlotLinesHovered, {1.00f, 0.43f, 0.35f, 1.00f}},
      {ImGuiCol_PlotHistogram, {0.90f, 0.70f, 0.00f, 1.00f}},
      {ImGuiCol_PlotHistogramHovered, {1.00f, 0.60f, 0.00f, 1.00f}},
      {ImGuiCol_TextSelectedBg, {0.26f, 0.59f, 0.98f, 0.35f}},
      {ImGuiCol_DragDropTarget, {1.00f, 1.00f, 0.00f, 0.90f}},
      {ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1.00f}},
      {ImGuiCol_NavWindowingHighlight, {1.00f, 1.00f, 1.00f, 0.70f}},
      {ImGuiCol_NavWindowingDimBg, {0.80f, 0.80f, 0.80f, 0.20f}},
      {ImGuiCol_ModalWindowDimBg, {0.80f, 0.80f, 0.80f, 0.35f}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameColour(style.Colors[c.index], c.colour)) << ImGui::GetStyleColorName(c.index);
  }
  // Tables are newer than the theme: plain greys, like everything around them.
  for (ImGuiCol index : {ImGuiCol_TableHeaderBg, ImGuiCol_TableBorderStrong,
                         ImGuiCol_TableBorderLight, ImGuiCol_TableRowBg, ImGuiCol_TableRowBgAlt}) {
    // Grey means red, green and blue are equal; brightness and alpha are left free, so any shade
    // passes.
    const ImVec4& colour = style.Colors[index];
    EXPECT_TRUE(colour.x == colour.y && colour.y == colour.z) << ImGui::GetStyleColorName(index);
  }

  EXPECT_EQ(style.WindowRounding, 0.0f);
  EXPECT_EQ(style.GrabRounding, 0.0f);
  EXPECT_EQ(style.ChildRounding, 3.0f);
  EXPECT_EQ(style.FrameRounding, 3.0f);
  EXPECT_EQ(style.ScrollbarRounding, 3.0f);
  EXPECT_EQ(style.WindowTitleAlign, ImVec2(0.5f, 0.5f));
  // The title-bar buttons' geometry relies on the default frame padding.
  EXPECT_EQ(style.FramePadding, ImVec2(4.0f, 3.0f));
}

TEST(Theme, ScaledThemeScalesTheSizesOnceAndKeepsTheColours) {
  ImGuiStyle plain;
  applyTheme(plain);
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    ImGuiStyle style;
    // Applying 3.0 first shows that each call starts from the plain sizes: at scale 1.5,
    // FramePadding must be (floor(4 × 1.5), floor(3 × 1.5)) = (6, 4), whereas compounding on the
    // earlier call would give (18, 13).
    applyScaledTheme(style, 3.0f);  // an earlier scale leaves nothing behind
    applyScaledTheme(style, scale);
    const auto scaled = [scale](float length) { return std::floor(length * scale); };
    EXPECT_EQ(style.FramePadding, ImVec2(scaled(4.0f), scaled(3.0f)));
    EXPECT_EQ(style.WindowPadding, ImVec2(scaled(8.0f), scaled(8.0f)));
    EXPECT_EQ(style.ItemSpacing, ImVec2(scaled(8.0f), scaled(4.0f)));
    EXPECT_EQ(style.FrameRounding, scaled(3.0f));
    EXPECT_EQ(style.GrabMinSize, scaled(plain.GrabMinSize));
    EXPECT_EQ(style.ScrollbarSize, scaled(plain.ScrollbarSize));
    EXPECT_EQ(style.WindowTitleAlign, ImVec2(0.5f, 0.5f));
    for (int i = 0; i < ImGuiCol_COUNT; ++i)
      EXPECT_TRUE(sameColour(style.Colors[i], plain.Colors[i])) << ImGui::GetStyleColorName(i);
  }
}

// Each test gets its own ImGui context, so io.Fonts starts as a fresh atlas and nothing built by
// one test is seen by another; the destructor frees it.
class FontTest : public testing::Test {
 protected:
  FontTest() : context_(ImGui::CreateContext()) {}
  ~FontTest() override { ImGui::DestroyContext(context_); }
  ImGuiContext* context_;
};

TEST_F(FontTest, PanelFontIsTheCompiledInRobotoAt17PxBuiltByFreeType) {
  ImGuiIO& io = ImGui::GetIO();
  setupPanelFont(io, panelFontTtf());
  const ImFontAtlas& atlas = *io.Fonts;
  ASSERT_TRUE(atlas.IsBuilt());
  ASSERT_EQ(atlas.Fonts.Size, 1);
  ASSERT_EQ(atlas.ConfigData.Size, 1);
  // Both the builder and its flags are compared exactly, so adding any FreeType flag besides
  // NoHinting fails this test.
  EXPECT_EQ(atlas.FontBuilderIO, ImGuiFreeType::GetBuilderForFreeType());
  EXPECT_EQ(atlas.FontBuilderFlags, static_cast<unsigned>(ImGuiFreeTypeBuilderFlags_NoHinting));

  const ImFontConfig& config = atlas.ConfigData[0];
  const auto ttf = panelFontTtf();
  ASSERT_GE(ttf.size(), 4u);
  EXPECT_EQ(std::memcmp(ttf.data(), "\x00\x01\x00\x00", 4), 0) << "not a TrueType file";
  // Dear ImGui 1.86 copies font bytes it does not own; the face is the compiled-in one.
  ASSERT_EQ(config.FontDataSize, static_cast<int>(ttf.size()));
  // Matching size and bytes shows the atlas was built from the embedded face, not from a font
  // found on the system.
  EXPECT_EQ(std::memcmp(config.FontData, ttf.data(), ttf.size()), 0);

  const ImFont& font = *atlas.Fonts[0];
  EXPECT_EQ(font.FontSize, 17.0f);
  // Proportional, unlike Dear ImGui's built-in face, and with Latin-1.
  ASSERT_NE(font.FindGlyphNoFallback('W'), nullptr);
  ASSERT_NE(font.FindGlyphNoFallback('i'), nullptr);
  // A capital W advancing further than a lowercase i shows the face is proportional; a monospaced
  // face gives both the same advance.
  EXPECT_GT(font.FindGlyphNoFallback('W')->AdvanceX, font.FindGlyphNoFallback('i')->AdvanceX);
  // A code point above 0x7F, inside Latin-1, shows the glyph range built into the atlas goes
  // beyond ASCII.
  EXPECT_NE(font.FindGlyphNoFallback(0x00F6), nullptr);
}

// Rasterised at the scaled size, not a 17 px atlas drawn larger: each
// glyph's quad on the screen covers as many atlas pixels as it is large.
TEST_F(FontTest, PanelFontIsRasterisedAtTheDisplayScale) {
  ImGuiIO& io = ImGui::GetIO();
  setupPanelFont(io, panelFontTtf());
  // Copied by value, so the scale-1 baseline does not depend on the atlas that the later calls
  // rebuild.
  const ImFontGlyph capitalAtOne = *io.Fonts->Fonts[0]->FindGlyphNoFallback('H');
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    setupPanelFont(io, panelFontTtf(), scale);
    const ImFontAtlas& atlas = *io.Fonts;
    ASSERT_TRUE(atlas.IsBuilt());
    ASSERT_EQ(atlas.Fonts.Size, 1) << "the old size stayed in the atlas";
    // Dear ImGui 1.90 drops a size's fraction; 1.86 keeps it.
    EXPECT_EQ(std::floor(atlas.Fonts[0]->FontSize), std::floor(17.0f * scale));
    const ImFontGlyph* capital = atlas.Fonts[0]->FindGlyphNoFallback('H');
    ASSERT_NE(capital, nullptr);
    const float height = capital->Y1 - capital->Y0;
    // The capital's drawn height must grow with the scale to within one pixel; at 2.0 it must be
    // about twice its scale-1 height.
    EXPECT_NEAR(height, (capitalAtOne.Y1 - capitalAtOne.Y0) * scale, 1.0f);
    // UV span times texture size is the number of atlas pixels the quad samples; matching its
    // on-screen size within 0.01 means one texel per pixel, so the glyph was rasterised at this
    // size.
    EXPECT_NEAR((capital->V1 - capital->V0) * float(atlas.TexHeight), height, 0.01f);
    EXPECT_NEAR((capital->U1 - capital->U0) * float(atlas.TexWidth), capital->X1 - capital->X0,
                0.01f);
  }
}

TEST_F(FontTest, MissingOrBrokenFontFallsBackToTheBuiltInFace) {
  // 4096 copies of one byte stand for a file that is present but is not a font.
  const std::vector<std::uint8_t> garbage(4096, 0x5A);
  const struct {
    const char* name;
    std::span<const std::uint8_t> bytes;
  } cases[] = {{"empty", {}}, {"not a font", garbage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImGuiIO& io = ImGui::GetIO();
    // Both loop cases share the fixture's context, so the atlas is cleared first to keep the first
    // case's result from counting for the second.
    io.Fonts->Clear();
    setupPanelFont(io, c.bytes);
    ASSERT_TRUE(io.Fonts->IsBuilt());
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    // A 13 px size and a config name starting with ProggyClean identify Dear ImGui's built-in
    // face; strncmp over 11 characters, the length of that name, ignores anything after it.
    EXPECT_EQ(io.Fonts->Fonts[0]->FontSize, 13.0f);
    EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback('A'), nullptr);
    EXPECT_EQ(std::strncmp(io.Fonts->ConfigData[0].Name, "ProggyClean", 11), 0);
  }
}

}  // namespace
}  // namespace norvex::test
