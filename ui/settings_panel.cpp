#include "ui/settings_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "resources/version.h"
#include "ui/theme.h"

namespace norvex {
namespace {

// No ImGuiWindowFlags_NoTitleBar: the title bar carries the panel's own buttons.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;
constexpr const char* kCapturingLabel = ">> Press any key <<";
constexpr std::size_t kKeyNameMaxBytes = sizeof(PanelState::keyNameText) - 1;

const ImVec4 kOnColour(0.0f, 0.9f, 0.0f, 1.0f);
const ImVec4 kOffColour(1.0f, 1.0f, 1.0f, 0.8f);

// Title-bar button geometry and the toggle button's extra width at content scale 1.
constexpr float kButtonMargin = 2.0f;
constexpr float kMinimizeOffset = 25.0f;
constexpr float kDashHalfLength = 7.0f;
constexpr float kCrossFactor = 0.5071f;
constexpr float kGlyphThickness = 1.0f;
constexpr float kToggleButtonExtraWidth = 2.0f;

// The font is rasterised at the display's content scale, so its size tells
// the scale that the panel's own drawing follows.
float panelScale() {
  return ImGui::GetFontSize() / kPanelFontSize;
}

bool isUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Fits the name into the buffer without splitting a UTF-8 sequence, which
// would show as a broken glyph.
void copyKeyName(const std::string& name, char (&out)[sizeof(PanelState::keyNameText)]) {
  std::size_t length = std::min(name.size(), kKeyNameMaxBytes);
  if (length < name.size()) {
    while (length > 0 && isUtf8Continuation(name[length])) --length;
  }
  std::memcpy(out, name.data(), length);
  std::fill(out + length, std::end(out), '\0');
}

// Only a to z: other bytes may belong to UTF-8 sequences.
void upperCaseKeyName(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// A key the backend cannot name still needs a label that tells keys apart.
std::string placeholderKeyName(std::uint32_t scanCode) {
  char text[sizeof(PanelState::keyNameText)];
  std::snprintf(text, sizeof(text), "KEY %02X", static_cast<unsigned>(scanCode));
  return text;
}

// The lookup may ask the desktop's server, so it is made once per new key, not per frame.
void refreshToggleKeyLabel(const ClickerState& state, const KeyNameLookup& keyName,
                           PanelState& panel) {
  const std::uint32_t scanCode = state.toggleKeyScanCode;
  if (panel.namedScanCode != scanCode) {
    panel.namedScanCode = scanCode;
    copyKeyName(keyName(scanCode), panel.keyNameText);
    // An empty label would also leave the button without an identity.
    if (panel.keyNameText[0] == '\0') copyKeyName(placeholderKeyName(scanCode), panel.keyNameText);
    upperCaseKeyName(panel.keyNameText);
  }
  panel.toggleButtonLabel = state.capturingToggleKey ? kCapturingLabel : panel.keyNameText;
}

// A square button of the title bar; fills its box while hovered.
bool titleBarButton(const char* identity, ImVec2 centre, float halfSide) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(identity);
  const ImRect box(centre - ImVec2(halfSide, halfSide), centre + ImVec2(halfSide, halfSide));
  ImGui::ItemAdd(box, id);
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(box, id, &hovered, &held);
  if (hovered) {
    const ImU32 fill = ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered);
    window->DrawList->AddRectFilled(box.Min, box.Max, fill, 0.0f);
  }
  return pressed;
}

void drawCloseGlyph(ImDrawList& drawList, ImVec2 centre, float radius, float scale) {
  const float e = radius * kCrossFactor - scale;
  const ImVec2 c = centre - ImVec2(0.5f, 0.5f);
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  const float thickness = kGlyphThickness * scale;
  drawList.AddLine(c + ImVec2(e, e), c - ImVec2(e, e), colour, thickness);
  drawList.AddLine(c + ImVec2(e, -e), c + ImVec2(-e, e), colour, thickness);
}

void drawMinimizeGlyph(ImDrawList& drawList, ImVec2 centre, float scale) {
  const float halfLength = kDashHalfLength * scale;
  drawList.AddLine(ImVec2(centre.x + halfLength, centre.y), ImVec2(centre.x - halfLength, centre.y),
                   ImGui::GetColorU32(ImGuiCol_Text), kGlyphThickness * scale);
}

// Close and minimise at the right end of the title bar, in place of Dear
// ImGui's own close button.
PanelAction drawTitleBarButtons() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float scale = panelScale();
  const float margin = kButtonMargin * scale;
  const ImRect titleBar = window->TitleBarRect();
  const float r = (window->TitleBarHeight() - 2.0f * margin) * 0.5f;
  const float radius = r + scale;
  const ImVec2 closeCentre(titleBar.Max.x - margin - r, titleBar.Min.y + margin + r);
  const ImVec2 minimizeCentre(closeCentre.x - kMinimizeOffset * scale, closeCentre.y);

  // The title bar lies outside the content clip rect, which would hide the
  // buttons and keep them from being hovered.
  ImGui::PushClipRect(titleBar.Min, titleBar.Max, false);
  // Like Dear ImGui's title-bar buttons: off the content's navigation layer.
  window->DC.NavLayerCurrent = ImGuiNavLayer_Menu;
  ImGui::PushItemFlag(ImGuiItemFlags_NoNavDefaultFocus, true);

  const bool close = titleBarButton("#CLOSE", closeCentre, radius);
  drawCloseGlyph(*window->DrawList, closeCentre, radius, scale);
  const bool minimize = titleBarButton("#MINIMIZE", minimizeCentre, radius);
  drawMinimizeGlyph(*window->DrawList, minimizeCentre, scale);

  ImGui::PopItemFlag();
  window->DC.NavLayerCurrent = ImGuiNavLayer_Main;
  ImGui::PopClipRect();

  if (close) return PanelAction::close;
  if (minimize) return PanelAction::minimize;
  return PanelAction::none;
}

void drawStatus(const ClickerState& state) {
  if (state.clickerEnabled) {
    ImGui::TextColored(kOnColour, "On");
  } else {
    ImGui::TextColored(kOffColour, "Off");
  }
  ImGui::Separator();
}

void rowLabel(const char* label) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine(0.0f, -1.0f);
}

void sliderRow(const char* label, const char* identity, Shared<std::int32_t>& field,
               SettingRange range, const char* format) {
  rowLabel(label);
  int value = field;
  // No typed input: a dragged value always stays inside its range.
  if (ImGui::SliderInt(identity, &value, range.min, range.max, format, ImGuiSliderFlags_NoInput)) {
    field = value;
  }
}

void checkboxRow(const char* label, const char* identity, Shared<bool>& field) {
  rowLabel(label);
  bool value = field;
  if (ImGui::Checkbox(identity, &value)) field = value;
}

void toggleKeyRow(ClickerState& state, const PanelState& panel) {
  rowLabel("Toggle");
  const ImVec2 size(ImGui::CalcItemWidth() + kToggleButtonExtraWidth * panelScale(), 0.0f);
  // Only ever set here; the keyboard hook clears it once it has a key.
  if (ImGui::Button(panel.toggleButtonLabel.c_str(), size)) state.capturingToggleKey = true;
}

}  // namespace

PanelAction drawSettingsPanel(ClickerState& state, const KeyNameLookup& keyName, PanelState& panel,
                              const WindowSize& size, WindowHandle window) {
  state.ownWindow = window;
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Once, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(size.width), static_cast<float>(size.height)));
  // No open flag, or Dear ImGui would add a close button of its own.
  static const std::string panelTitle = "Norvex v" + std::string(kVersion);
  ImGui::Begin(panelTitle.c_str(), nullptr, kPanelFlags);
  const PanelAction action = drawTitleBarButtons();

  drawStatus(state);
  sliderRow("Up Scale Factor", "##Up Scale Factor", state.upScaleFactor, kUpScaleFactorRange, "%d");
  refreshToggleKeyLabel(state, keyName, panel);
  toggleKeyRow(state, panel);

  checkboxRow("Blockhit", "##Blockhit", state.blockhit);
  if (state.blockhit) {
    ImGui::Separator();
    sliderRow("Blockhit Chance", "##Blockhit Chance", state.blockhitChance, kBlockhitChanceRange,
              "%d %%");
    checkboxRow("Hold Right Click", "##Hold R-Click", state.holdRightClick);
    ImGui::Separator();
  }
  checkboxRow("Play Sound", "##Play Sound", state.playSound);
  checkboxRow("Jitter Simulation", "##Jitter Simulation", state.jitterSimulation);
  if (state.jitterSimulation) {
    ImGui::Separator();
    sliderRow("Jitter Strength", "##Jitter", state.jitterStrength, kJitterStrengthRange, "%d");
  }
  ImGui::Separator();
  checkboxRow("Only Minecraft", "##Only Minecraft", state.onlyMinecraft);
  checkboxRow("Work in inventory", "##Work in inventory", state.workInInventory);

  ImGui::End();
  return action;
}

}  // namespace norvex
