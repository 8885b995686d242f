/*
 * Runs the real settings panel in a headless Dear ImGui context built with the panel's font and
 * theme. Each frame() copies the scripted mouse, button and Ctrl state into the IO, draws the
 * panel, and can capture its text log. That log reaches loggedText_ through the clipboard callback
 * and is then split into trimmed rows. Widgets are found by hovering probe points frame after
 * frame and reading the hovered ID. Drawn shapes are found by filtering the panel window's
 * vertices from the last frame.
 */
#include "tests/gui/panel_harness.h"

#include <algorithm>
#include <cfloat>
#include <sstream>

#include "ui/main_window.h"
#include "resources/embedded.h"
#include "ui/theme.h"

namespace norvex::test {
namespace {

constexpr const char* kPanelTitle = "Norvex v1.0.1";
// A coarse grid of this pitch lands at least one probe on any widget this wide and tall; hitBox
// then grows that hit one pixel at a time, so the coarse pitch costs no precision.
constexpr float kScanStep = 4.0f;  // below the smallest widget's side

// Trims spaces at both ends of each line and drops lines that are empty or only spaces, so a line
// "  Off  " becomes the row "Off" and a blank line gives no row; other whitespace is kept.
std::vector<std::string> splitRows(const std::string& log) {
  std::vector<std::string> rows;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    rows.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
  }
  return rows;
}

}  // namespace

PanelHarness::PanelHarness(float scale) : size(scaledWindowSize(kWindowSize, scale)) {
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // With no ini file, no window position or size is read from or written to disk, so every harness
  // starts from the same layout.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(static_cast<float>(size.width), static_cast<float>(size.height));
  // A fixed, positive time step, which NewFrame requires and which keeps frames identical from run
  // to run.
  io.DeltaTime = 1.0f / 60.0f;
  // The text log ends up in SetClipboardTextFn; the user data points it back at this harness, so
  // the captureless lambda can store the text in loggedText_.
  io.ClipboardUserData = this;
  io.SetClipboardTextFn = [](void* harness, const char* text) {
    static_cast<PanelHarness*>(harness)->loggedText_ = text;
  };
  setupPanelFont(io, panelFontTtf(), scale);
  applyScaledTheme(ImGui::GetStyle(), scale);
  // With no renderer, nothing else builds the font atlas, which Dear ImGui needs before the first
  // NewFrame; the pixels themselves are not used.
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

PanelHarness::~PanelHarness() {
  ImGui::DestroyContext(context_);
}

// Works on Dear ImGui's current context rather than on context_; the inputs are written before
// NewFrame because NewFrame reads them.
PanelAction PanelHarness::frame(std::vector<std::string>* rows) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = mouse_;
  io.MouseDown[0] = buttonDown_;
  io.KeyCtrl = ctrlDown_;
  ImGui::NewFrame();
  // The text log goes to the "clipboard" when the panel's End() finishes it.
  if (rows) ImGui::LogToClipboard();
  // Cleared every frame, so rows never hold text from an earlier frame.
  loggedText_.clear();
  const PanelAction action = drawSettingsPanel(
      state, [this](std::uint32_t scanCode) { return platform.keyName(scanCode); }, panel, size,
      kWindowHandle);
  ImGui::LogFinish();
  if (rows) *rows = splitRows(loggedText_);
  // Render closes the frame; the panel window's draw list then holds this frame's shapes for
  // verticesOf.
  ImGui::Render();
  return action;
}

std::vector<std::string> PanelHarness::rows() {
  std::vector<std::string> rows;
  frame(&rows);
  return rows;
}

// Runs four frames: hover at pressAt, press, move to releaseAt while held, release. note keeps
// only the first action that is not none, so a later frame can never replace it.
PanelAction PanelHarness::pressAndRelease(ImVec2 pressAt, ImVec2 releaseAt,
                                          std::vector<std::string>* rows) {
  PanelAction first = PanelAction::none;
  const auto note = [&first](PanelAction action) {
    if (first == PanelAction::none) first = action;
  };
  moveMouse(pressAt);
  // The hover frame comes first so the item is already hovered when the button goes down.
  note(frame());
  setButton(true);
  note(frame());
  moveMouse(releaseAt);
  note(frame());
  setButton(false);
  note(frame(rows));
  return first;
}

// Runs a frame first when the panel window does not exist yet, as in a fresh harness.
ImGuiWindow& PanelHarness::window() {
  ImGuiWindow* window = ImGui::FindWindowByName(kPanelTitle);
  if (!window) {
    frame();
    window = ImGui::FindWindowByName(kPanelTitle);
  }
  return *window;
}

// Hashes the identity against the panel window's ID stack, giving the ID of a widget with that
// label created directly in the window.
ImGuiID PanelHarness::idOf(const char* identity) {
  return window().GetID(identity);
}

bool PanelHarness::hovers(ImVec2 at, ImGuiID id) {
  moveMouse(at);
  frame();
  return GImGui->HoveredId == id;
}

// Scans the window row by row in kScanStep steps, then widens the box one pixel at a time along
// the first hit's row and column. Max is the first pixel that no longer hovers: if pixels 343 to
// 363 answer, Min.x is 343 and Max.x is 364.
ImRect PanelHarness::hitBox(const char* identity) {
  const ImGuiID id = idOf(identity);
  const ImRect area = window().Rect();
  for (float y = area.Min.y; y < area.Max.y; y += kScanStep) {
    for (float x = area.Min.x; x < area.Max.x; x += kScanStep) {
      if (!hovers(ImVec2(x, y), id)) continue;
      ImRect box(x, y, x + 1.0f, y + 1.0f);
      while (hovers(ImVec2(box.Min.x - 1.0f, y), id)) box.Min.x -= 1.0f;
      while (hovers(ImVec2(box.Max.x, y), id)) box.Max.x += 1.0f;
      while (hovers(ImVec2(x, box.Min.y - 1.0f), id)) box.Min.y -= 1.0f;
      while (hovers(ImVec2(x, box.Max.y), id)) box.Max.y += 1.0f;
      // Parks the mouse off the panel so the next frame hovers nothing.
      moveMouse(ImVec2(-1.0f, -1.0f));
      return box;
    }
  }
  moveMouse(ImVec2(-1.0f, -1.0f));
  // An empty box at the origin, whose centre has an x of 0; tests read that as not found.
  return ImRect();
}

ImVec2 PanelHarness::centreOf(const char* identity) {
  return hitBox(identity).GetCenter();
}

// Reads the draw list the last frame left; colours must match exactly, alpha included.
std::vector<ImVec2> PanelHarness::verticesOf(ImU32 colour, const ImRect& region) {
  std::vector<ImVec2> found;
  for (const ImDrawVert& vertex : window().DrawList->VtxBuffer) {
    if (vertex.col == colour && region.Contains(vertex.pos)) found.push_back(vertex.pos);
  }
  return found;
}

ImRect boundsOf(const std::vector<ImVec2>& points) {
  if (points.empty()) return ImRect();
  // Starts inverted so the first Add sets both corners to that point.
  ImRect bounds(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const ImVec2& point : points) bounds.Add(point);
  return bounds;
}

// Checks structure only: the lead byte gives the length (0xE2 >> 4 is 0xE, so 3 bytes), and each
// following byte must have the form 10xxxxxx.
bool isValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // An invalid lead byte, or a sequence cut off by the end of the text, fails.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace norvex::test
