// The settings panel, run headless through real Dear ImGui frames.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window_shell.h"
#include "tests/gui/panel_harness.h"

namespace norvex::test {
namespace {

using Rows = std::vector<std::string>;

// Every separator shows as this row of 32 dashes in the expected rows below.
const std::string kSeparator(32, '-');

// Exact, whole-row match; the harness has already trimmed each row.
bool contains(const Rows& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// --- Rows ---

struct RowsCase {
  // These checkbox values are set before the first frame; rows is that frame's whole expected
  // text, in order.
  bool blockhit;
  bool jitterSimulation;
  Rows rows;
};

// Covers all four combinations of the two checkboxes that reveal sub-rows. Every other field keeps
// its default, and the expected rows spell those defaults out, such as a chance of 25 % and a
// strength of 5.
TEST(SettingsPanel, ShowsTheRowsOfEachSettingCombination) {
  const RowsCase cases[] = {
      {false,
       false,
       {"Norvex v1.0.1", "Off", kSeparator, "Up Scale Factor { 0 }", "Toggle [ G ]", "Blockhit [ ]",
        "Play Sound [ ]", "Jitter Simulation [ ]", kSeparator, "Only Minecraft [x]",
        "Work in inventory [x]"}},
      {true,
       false,
       {"Norvex v1.0.1", "Off", kSeparator, "Up Scale Factor { 0 }", "Toggle [ G ]", "Blockhit [x]",
        kSeparator, "Blockhit Chance { 25 % }", "Hold Right Click [x]", kSeparator,
        "Play Sound [ ]", "Jitter Simulation [ ]", kSeparator, "Only Minecraft [x]",
        "Work in inventory [x]"}},
      {false,
       true,
       {"Norvex v1.0.1", "Off", kSeparator, "Up Scale Factor { 0 }", "Toggle [ G ]", "Blockhit [ ]",
        "Play Sound [ ]", "Jitter Simulation [x]", kSeparator, "Jitter Strength { 5 }", kSeparator,
        "Only Minecraft [x]", "Work in inventory [x]"}},
      {true,
       true,
       {"Norvex v1.0.1", "Off", kSeparator, "Up Scale Factor { 0 }", "Toggle [ G ]", "Blockhit [x]",
        kSeparator, "Blockhit Chance { 25 % }", "Hold Right Click [x]", kSeparator,
        "Play Sound [ ]", "Jitter Simulation [x]", kSeparator, "Jitter Strength { 5 }", kSeparator,
        "Only Minecraft [x]", "Work in inventory [x]"}},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "blockhit " << c.blockhit << ", jitter " << c.jitterSimulation);
    // A fresh harness per case, so no case inherits state or window layout from the one before.
    PanelHarness harness;
    harness.state.blockhit = c.blockhit;
    harness.state.jitterSimulation = c.jitterSimulation;
    // rows() runs a single frame, so the sub-rows must already show in the very first frame.
    EXPECT_EQ(harness.rows(), c.rows);
  }
}

// The second row is the status text; its colour is checked through the vertices the window drew,
// because the text log carries no colour.
TEST(SettingsPanel, StatusIsGreenOnOrTranslucentWhiteOff) {
  const ImU32 green = ImGui::ColorConvertFloat4ToU32(ImVec4(0.0f, 0.9f, 0.0f, 1.0f));
  const ImU32 white = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 1.0f, 1.0f, 0.8f));
  const struct {
    bool enabled;
    const char* text;
    ImU32 shown;
    ImU32 notShown;
  } cases[] = {{true, "On", green, white}, {false, "Off", white, green}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PanelHarness harness;
    harness.state.clickerEnabled = c.enabled;
    const Rows rows = harness.rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], c.text);
    const ImRect all = harness.window().Rect();
    EXPECT_FALSE(harness.verticesOf(c.shown, all).empty());
    // The other colour must be absent from the whole window, so no element at all may draw in it
    // while the status is in this state.
    EXPECT_TRUE(harness.verticesOf(c.notShown, all).empty());
  }
}

// With a size of zero, the panel fits its window to the content on the first frame; the next
// frame, with the real size, must move it to the origin and stretch it to 365 by 380.
TEST(SettingsPanel, FirstFrameAtZeroSizeFitsTheContentThenCoversTheWindow) {
  PanelHarness harness;
  harness.size = {0, 0};
  const Rows first = harness.rows();
  // The first frame already records the handle passed to the panel as its own window.
  EXPECT_EQ(harness.state.ownWindow.load(), kWindowHandle);
  EXPECT_TRUE(contains(first, "Work in inventory [x]"));
  const ImVec2 fitted = harness.window().Size;
  EXPECT_GT(fitted.x, 0.0f);
  EXPECT_GT(fitted.y, 0.0f);
  EXPECT_NE(fitted.y, static_cast<float>(kWindowSize.height));

  harness.size = kWindowSize;
  harness.frame();
  EXPECT_EQ(harness.window().Pos, ImVec2(0.0f, 0.0f));
  EXPECT_EQ(harness.window().Size, ImVec2(365.0f, 380.0f));
}

// --- Widgets and their fields ---

struct CheckboxCase {
  const char* identity;
  // Pointer to the ClickerState member the checkbox writes; tests reach it with state.*field.
  Shared<bool> ClickerState::*field;
  const char* rowWhenOn;
  const char* rowWhenOff;
};

TEST(SettingsPanel, ClickingACheckboxFlipsItsField) {
  const CheckboxCase cases[] = {
      {"##Blockhit", &ClickerState::blockhit, "Blockhit [x]", "Blockhit [ ]"},
      {"##Hold R-Click", &ClickerState::holdRightClick, "Hold Right Click [x]",
       "Hold Right Click [ ]"},
      {"##Play Sound", &ClickerState::playSound, "Play Sound [x]", "Play Sound [ ]"},
      {"##Jitter Simulation", &ClickerState::jitterSimulation, "Jitter Simulation [x]",
       "Jitter Simulation [ ]"},
      {"##Only Minecraft", &ClickerState::onlyMinecraft, "Only Minecraft [x]",
       "Only Minecraft [ ]"},
      {"##Work in inventory", &ClickerState::workInInventory, "Work in inventory [x]",
       "Work in inventory [ ]"},
  };
  for (const CheckboxCase& c : cases) {
    SCOPED_TRACE(c.identity);
    PanelHarness harness;
    harness.state.blockhit = true;  // shows "Hold Right Click"
    // For the blockhit case this undoes the line above, so every box starts unticked and one click
    // must tick it.
    harness.state.*c.field = false;
    const ImVec2 box = harness.centreOf(c.identity);
    // centreOf returns the centre of an empty box, with an x of 0, when the identity is not found.
    ASSERT_GT(box.x, 0.0f) << "not on the panel";

    harness.click(box);
    EXPECT_TRUE((harness.state.*c.field).load());
    EXPECT_TRUE(contains(harness.rows(), c.rowWhenOn));
    if (c.field == &ClickerState::blockhit) continue;  // unticked, it hides nothing else
    harness.click(box);
    EXPECT_FALSE((harness.state.*c.field).load());
    EXPECT_TRUE(contains(harness.rows(), c.rowWhenOff));
  }
}

// Checks the frame in which the click lands: the sub-row must be drawn in the same release frame
// that ticks its checkbox.
TEST(SettingsPanel, SubRowsShowInTheFrameTheirCheckboxIsTicked) {
  const struct {
    const char* identity;
    const char* subRow;
  } cases[] = {{"##Blockhit", "Blockhit Chance { 25 % }"},
               {"##Jitter Simulation", "Jitter Strength { 5 }"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    PanelHarness harness;
    Rows releaseFrame;
    harness.click(harness.centreOf(c.identity), &releaseFrame);
    EXPECT_TRUE(contains(releaseFrame, c.subRow));
  }
}

struct SliderCase {
  const char* identity;
  // The ClickerState member the slider writes; min and max are the ends its value is kept within.
  Shared<std::int32_t> ClickerState::*field;
  int min;
  int max;
  const char* rowAtMax;
};

// Blockhit Chance and Jitter Strength appear only while their checkboxes are ticked, so both tests
// using this table tick both first.
const SliderCase kSliders[] = {
    {"##Up Scale Factor", &ClickerState::upScaleFactor, 0, 15, "Up Scale Factor { 15 }"},
    {"##Blockhit Chance", &ClickerState::blockhitChance, 10, 100, "Blockhit Chance { 100 % }"},
    {"##Jitter", &ClickerState::jitterStrength, 1, 20, "Jitter Strength { 20 }"},
};

TEST(SettingsPanel, DraggingASliderBeyondEitherEndStopsAtItsRange) {
  for (const SliderCase& c : kSliders) {
    SCOPED_TRACE(c.identity);
    PanelHarness harness;
    harness.state.blockhit = true;
    harness.state.jitterSimulation = true;
    const ImVec2 grab = harness.centreOf(c.identity);
    ASSERT_GT(grab.x, 0.0f) << "not on the panel";

    // Hover, press on the grab, then drag far past the window's right edge while held; the value
    // must stop at max.
    harness.moveMouse(grab);
    harness.frame();
    harness.setButton(true);
    harness.frame();
    harness.moveMouse(ImVec2(5000.0f, grab.y));
    harness.frame();
    // The field already holds max in the frame in which the mouse moved.
    EXPECT_EQ((harness.state.*c.field).load(), c.max);
    Rows rows;
    harness.frame(&rows);
    EXPECT_TRUE(contains(rows, c.rowAtMax));
    // Dragging far past the left edge in the same hold must stop at min, and releasing must keep
    // it there.
    harness.moveMouse(ImVec2(-5000.0f, grab.y));
    harness.frame();
    EXPECT_EQ((harness.state.*c.field).load(), c.min);
    harness.setButton(false);
    harness.frame();
    EXPECT_EQ((harness.state.*c.field).load(), c.min);
  }
}

// Dear ImGui turns a Ctrl-clicked slider into a text field, and the panel must not. The press
// frame and three frames after release are checked, both for the slider's own text input and for
// any keyboard capture at all.
TEST(SettingsPanel, CtrlClickOnASliderOpensNoTextInput) {
  for (const SliderCase& c : kSliders) {
    SCOPED_TRACE(c.identity);
    PanelHarness harness;
    harness.state.blockhit = true;
    harness.state.jitterSimulation = true;
    const ImGuiID id = harness.idOf(c.identity);
    const ImVec2 grab = harness.centreOf(c.identity);
    ASSERT_GT(grab.x, 0.0f) << "not on the panel";

    harness.setCtrl(true);
    harness.moveMouse(grab);
    harness.frame();
    harness.setButton(true);
    harness.frame();
    EXPECT_FALSE(ImGui::TempInputIsActive(id));
    harness.setButton(false);
    for (int i = 0; i < 3; ++i) {
      harness.frame();
      EXPECT_FALSE(ImGui::TempInputIsActive(id));
      EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    }
    // Whatever the click did to the value, it must stay within the slider's range.
    const int value = (harness.state.*c.field).load();
    EXPECT_GE(value, c.min);
    EXPECT_LE(value, c.max);
  }
}

// --- Toggle key ---

TEST(SettingsPanel, ToggleButtonCapturesAKeyAndThenShowsItsName) {
  // The button's identity is its label, so it is found as "G" now and by the prompt text once
  // capture has started.
  PanelHarness harness;
  EXPECT_TRUE(contains(harness.rows(), "Toggle [ G ]"));

  harness.click(harness.centreOf("G"));
  // Clicking only starts capture; the key itself arrives later through the state.
  EXPECT_TRUE(harness.state.capturingToggleKey.load());
  EXPECT_TRUE(contains(harness.rows(), "Toggle [ >> Press any key << ]"));

  // Pressing again while capturing changes nothing.
  harness.click(harness.centreOf(">> Press any key <<"));
  EXPECT_TRUE(harness.state.capturingToggleKey.load());

  // The name is refreshed even while the capture is pending.
  harness.state.toggleKeyScanCode = 0x0E;
  EXPECT_TRUE(contains(harness.rows(), "Toggle [ >> Press any key << ]"));
  // keyNameText is the panel's buffer for the shown name, filled in this frame even though the
  // label still shows the prompt.
  EXPECT_STREQ(harness.panel.keyNameText, "BACKSPA");

  // What the keyboard hook does when the next key comes.
  harness.state.capturingToggleKey = false;
  const Rows rows = harness.rows();
  EXPECT_TRUE(contains(rows, "Toggle [ BACKSPA ]"));
  EXPECT_FALSE(contains(rows, "Toggle [ >> Press any key << ]"));
  EXPECT_FALSE(harness.state.capturingToggleKey.load());
}

// Each expected text must appear both in the button's row and in keyNameText, at most 7 bytes long
// and still whole UTF-8.
TEST(SettingsPanel, ToggleButtonShowsTheKeyNameUpperCasedInSevenBytes) {
  const struct {
    std::uint32_t scanCode;
    const char* shown;
  } cases[] = {
      {0x22, "G"},
      {0x0E, "BACKSPA"},  // cut to 7
      {0x52, "NUM 0"},
      {0x27, "\xC3\xB6"},  // ö stays as it is
      // "Пробел" is 12 bytes: byte 7 falls inside the 4th letter, which goes whole.
      {0x39, "\xD0\x9F\xD1\x80\xD0\xBE"},
      {0x5D, "KEY 5D"},  // no name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scan code 0x" << std::hex << c.scanCode);
    PanelHarness harness;
    harness.rows();  // the previous key's name must not linger
    harness.state.toggleKeyScanCode = c.scanCode;
    EXPECT_TRUE(contains(harness.rows(), std::string("Toggle [ ") + c.shown + " ]"));
    EXPECT_STREQ(harness.panel.keyNameText, c.shown);
    EXPECT_TRUE(isValidUtf8(harness.panel.keyNameText));
  }
}

// --- Title-bar buttons ---

constexpr float kRight = 365.0f;
// The vertical middle of both buttons at scale 1, halfway through the 1 to 22 px span they answer
// in.
constexpr float kButtonY = 11.5f;

// Probes each boundary from both sides in half-pixel steps, with a full click each; none means the
// point hit neither button. For example, 22.0 px from the right is x 343, close's left edge, which
// counts, while 22.5 is x 342.5, which is outside.
TEST(SettingsPanel, TitleBarButtonsAnswerInsideTheirBoxes) {
  // Dear ImGui's boxes hold their left and top edges but not their right and
  // bottom ones: close spans 1 to 22 px from the right edge, minimise 26 to 47,
  // both from 1 to 22 px from the top.
  const struct {
    float fromRight;
    float y;
    PanelAction action;
  } cases[] = {
      {0.0f, kButtonY, PanelAction::none},      {0.5f, kButtonY, PanelAction::none},
      {1.0f, kButtonY, PanelAction::none},      {1.5f, kButtonY, PanelAction::close},
      {11.5f, kButtonY, PanelAction::close},    {22.0f, kButtonY, PanelAction::close},
      {22.5f, kButtonY, PanelAction::none},     {23.0f, kButtonY, PanelAction::none},
      {25.0f, kButtonY, PanelAction::none},     {26.0f, kButtonY, PanelAction::none},
      {26.5f, kButtonY, PanelAction::minimize}, {36.5f, kButtonY, PanelAction::minimize},
      {47.0f, kButtonY, PanelAction::minimize}, {47.5f, kButtonY, PanelAction::none},
      {48.0f, kButtonY, PanelAction::none},     {11.5f, 0.5f, PanelAction::none},
      {11.5f, 1.0f, PanelAction::close},        {11.5f, 21.5f, PanelAction::close},
      {11.5f, 22.0f, PanelAction::none},        {36.5f, 1.0f, PanelAction::minimize},
      {36.5f, 22.0f, PanelAction::none},
  };
  // At twice the display scale every length doubles.
  for (const float scale : {1.0f, 2.0f}) {
    // One harness serves every probe at this scale; its first frame creates the window.
    PanelHarness harness(scale);
    harness.frame();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "scale " << scale << ": " << c.fromRight << " px from the right, y " << c.y);
      // Every coordinate is scaled: at scale 2, 11.5 px from the right becomes x (365 - 11.5) * 2
      // = 707.
      EXPECT_EQ(harness.click(ImVec2((kRight - c.fromRight) * scale, c.y * scale)), c.action);
    }
  }
}

// A title-bar button acts only when both the press and the release land on it; moving off before
// release, or from one button to the other, yields none.
TEST(SettingsPanel, TitleBarButtonActsOnlyWhenPressedAndReleasedOnIt) {
  const ImVec2 close(kRight - 11.5f, kButtonY);
  const ImVec2 minimize(kRight - 36.5f, kButtonY);
  // A point in the panel's body, away from both buttons.
  const ImVec2 body(180.0f, 200.0f);
  const struct {
    ImVec2 pressAt;
    ImVec2 releaseAt;
    PanelAction action;
  } cases[] = {
      {close, close, PanelAction::close},   {minimize, minimize, PanelAction::minimize},
      {close, body, PanelAction::none},     {body, close, PanelAction::none},
      {close, minimize, PanelAction::none}, {minimize, close, PanelAction::none},
  };
  PanelHarness harness;
  harness.frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "press (" << c.pressAt.x << ", " << c.pressAt.y << "), release ("
                 << c.releaseAt.x << ", " << c.releaseAt.y << ")");
    EXPECT_EQ(harness.pressAndRelease(c.pressAt, c.releaseAt), c.action);
  }
}

TEST(SettingsPanel, TitleBarButtonsHaveTheirIdentities) {
  PanelHarness harness;
  // hitBox's half-open result gives these centres: close answers on pixels 343 to 363 and 1 to 21,
  // so Min is (343, 1), Max is (364, 22) and the centre is (353.5, 11.5).
  EXPECT_EQ(harness.hitBox("#CLOSE").GetCenter(), ImVec2(kRight - 11.5f, 11.5f));
  EXPECT_EQ(harness.hitBox("#MINIMIZE").GetCenter(), ImVec2(kRight - 36.5f, 11.5f));
}

// The fill is drawn only for the button under the mouse and must cover exactly its square box, in
// one shade when hovered and another when held.
TEST(SettingsPanel, HoveredTitleBarButtonFillsItsSquareBox) {
  const ImU32 hoveredFill = ImGui::ColorConvertFloat4ToU32(ImVec4(0.18f, 0.18f, 0.18f, 1.0f));
  const ImU32 heldFill = ImGui::ColorConvertFloat4ToU32(ImVec4(0.22f, 0.22f, 0.22f, 1.0f));
  const ImRect closeBox(kRight - 22.0f, 1.0f, kRight - 1.0f, 22.0f);
  const ImRect minimizeBox(kRight - 47.0f, 1.0f, kRight - 26.0f, 22.0f);
  const ImRect titleBar(0.0f, 0.0f, kRight, 23.0f);
  const struct {
    const char* name;
    ImRect box;
    bool held;
    ImU32 fill;
  } cases[] = {
      {"close hovered", closeBox, false, hoveredFill},
      {"close held", closeBox, true, heldFill},
      {"minimise hovered", minimizeBox, false, hoveredFill},
      {"minimise held", minimizeBox, true, heldFill},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelHarness harness;
    harness.frame();
    // Before any hover, the title bar holds no vertex in the hovered shade.
    EXPECT_TRUE(harness.verticesOf(hoveredFill, titleBar).empty());
    harness.moveMouse(c.box.GetCenter());
    harness.frame();
    // A third frame with the button down or still up; the fill is read from that frame.
    harness.setButton(c.held);
    harness.frame();
    const ImRect filled = boundsOf(harness.verticesOf(c.fill, titleBar));
    EXPECT_EQ(filled.Min, c.box.Min);
    EXPECT_EQ(filled.Max, c.box.Max);
  }
}

TEST(SettingsPanel, TitleBarGlyphsAreACrossAndADash) {
  for (const float s : {1.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "scale " << s);
    PanelHarness harness(s);
    harness.frame();
    // The regions below assume a title bar 23 px tall per unit of scale.
    ASSERT_EQ(harness.window().TitleBarHeight(), 23.0f * s);
    const float right = kRight * s;
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    const ImRect close =
        boundsOf(harness.verticesOf(text, ImRect(right - 23 * s, 0, right, 23 * s)));
    const ImRect dash =
        boundsOf(harness.verticesOf(text, ImRect(right - 48 * s, 0, right - 25 * s, 23 * s)));

    // The glyphs are drawn around c = centre - (0.5, 0.5), and Dear ImGui puts
    // line ends on pixel centres (+0.5): the cross ends up around the centre.
    // Its lines reach e = 10.5 * 0.5071 - 1 from there (all times the scale),
    // plus the line's width.
    EXPECT_NEAR(close.GetCenter().x, right - 11.5f * s, 0.01f);
    EXPECT_NEAR(close.GetCenter().y, 11.5f * s, 0.01f);
    const float e = (10.5f * 0.5071f - 1.0f) * s;
    EXPECT_GT(close.GetWidth(), 2.0f * e);
    // At least both arms of the cross, and less than that plus 4 px per unit of scale for the
    // line's width.
    EXPECT_LT(close.GetWidth(), 2.0f * e + 4.0f * s);
    EXPECT_NEAR(close.GetWidth(), close.GetHeight(), 0.01f);

    // The dash sits half a pixel right of and below the minimise box's centre, is 14 px wide per
    // unit of scale, and is thinner than 4.
    EXPECT_EQ(dash.GetCenter(), ImVec2(right - 36.5f * s + 0.5f, 11.5f * s + 0.5f));
    EXPECT_EQ(dash.GetWidth(), 14.0f * s);
    EXPECT_LT(dash.GetHeight(), 4.0f * s);
  }
}

// --- Display scale ---

// The size of the first (top-most) shape the panel drew in this colour at a
// display scale, with both sliders and the two ticked boxes shown.
ImVec2 firstShapeIn(ImU32 colour, float scale) {
  PanelHarness harness(scale);
  // Ticking Jitter Simulation adds the Jitter Strength slider to Up Scale Factor, so both sliders
  // exist.
  harness.state.jitterSimulation = true;
  harness.frame();
  harness.frame();
  const std::vector<ImVec2> all = harness.verticesOf(colour, harness.window().Rect());
  const float top = boundsOf(all).Min.y;
  std::vector<ImVec2> first;
  // Rows lie a frame height (23 px at scale 1) apart.
  for (const ImVec2& vertex : all)
    if (vertex.y < top + 23.0f * scale) first.push_back(vertex);
  return boundsOf(first).GetSize();
}

// Tick marks and slider grabs are compared by the size of their top-most shape at scales 1 and 2,
// within 1.5 px for rounding.
TEST(SettingsPanel, AtTwiceTheScaleTicksAndSliderGrabsAreTwiceAsLarge) {
  const ImU32 tick = ImGui::ColorConvertFloat4ToU32(ImVec4(0.22f, 0.22f, 0.22f, 1.0f));
  const ImU32 grab = ImGui::ColorConvertFloat4ToU32(ImVec4(0.16f, 0.17f, 0.17f, 1.0f));
  for (const ImU32 colour : {tick, grab}) {
    SCOPED_TRACE(colour == tick ? "tick" : "slider grab");
    const ImVec2 atOne = firstShapeIn(colour, 1.0f);
    const ImVec2 atTwo = firstShapeIn(colour, 2.0f);
    ASSERT_GT(atOne.x, 0.0f);
    // Dear ImGui keeps a grab 2 px from its trough's top and bottom at any scale.
    const float padding = colour == grab ? 4.0f : 0.0f;
    EXPECT_NEAR(atTwo.x, 2.0f * atOne.x, 1.5f);
    EXPECT_NEAR(atTwo.y + padding, 2.0f * (atOne.y + padding), 1.5f);
  }
}

// What the window shell drags and what the panel's buttons answer never
// overlap, at any display scale: the strip leaves the buttons their end.
TEST(SettingsPanel, TitleBarButtonsLieRightOfTheDragStripAtEveryScale) {
  for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    PanelHarness harness(scale);
    const ImGuiID close = harness.idOf("#CLOSE");
    const ImGuiID minimize = harness.idOf("#MINIMIZE");
    const float y = harness.window().TitleBarHeight() * 0.5f;
    // The probe row must lie inside the drag strip's height, or the check below would pass without
    // testing anything.
    ASSERT_LT(y, float(scaledPixels(kDragStripHeight, scale)));
    bool closeFound = false, minimizeFound = false;
    // Every pixel column is probed at its centre, each probe costing a full frame.
    for (int x = 0; x < harness.size.width; ++x) {
      const ImVec2 at(float(x) + 0.5f, y);
      const bool onClose = harness.hovers(at, close);
      // Minimise is probed only where close did not answer, saving a frame per column.
      const bool onMinimize = !onClose && harness.hovers(at, minimize);
      closeFound |= onClose;
      minimizeFound |= onMinimize;
      if (onClose || onMinimize)
        EXPECT_FALSE(insideDragStrip(x, int(y), harness.size.width, scale)) << "x " << x;
    }
    // Both buttons must have been hit, proving the scan did cross them.
    EXPECT_TRUE(closeFound);
    EXPECT_TRUE(minimizeFound);
  }
}

}  // namespace
}  // namespace norvex::test
