#pragma once

// A Dear ImGui context with the panel's real font and theme but no window and
// no renderer: the test scripts the mouse and runs frames of the real panel.

#include <ostream>
#include <string>
#include <vector>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/state/clicker_state.h"
#include "platform/sim/sim_platform.h"
#include "ui/settings_panel.h"

// Dear ImGui before 1.90.2 has no comparison for its vector type; gtest needs one.
#if IMGUI_VERSION_NUM < 19002
inline bool operator==(const ImVec2& a, const ImVec2& b) {
  return a.x == b.x && a.y == b.y;
}
#endif
inline void PrintTo(const ImVec2& v, std::ostream* out) {
  *out << '(' << v.x << ", " << v.y << ')';
}

namespace norvex::test {

inline constexpr WindowSize kWindowSize = kPanelWindowSize;
inline constexpr WindowHandle kWindowHandle{0x4242};

class PanelHarness {
 public:
  // The font, theme and window at this display scale.
  explicit PanelHarness(float scale = 1.0f);
  ~PanelHarness();
  PanelHarness(const PanelHarness&) = delete;
  PanelHarness& operator=(const PanelHarness&) = delete;

  ClickerState state;
  sim::SimPlatform platform;
  PanelState panel;
  WindowSize size;

  // One frame with the current mouse and keys. With rows, also the text the
  // frame rendered, one entry per line (Dear ImGui's text log: "[x]" is a
  // ticked checkbox, "{ 5 }" a slider's value, "[ G ]" a button's label).
  PanelAction frame(std::vector<std::string>* rows = nullptr);
  std::vector<std::string> rows();

  // Mouse and keys as the next frame sees them.
  void moveMouse(ImVec2 to) { mouse_ = to; }
  void setButton(bool down) { buttonDown_ = down; }
  void setCtrl(bool down) { ctrlDown_ = down; }

  // Presses at one point and releases at another, a frame each after a frame
  // of hovering; the first action any of these frames returned. With rows,
  // the text of the release frame.
  PanelAction pressAndRelease(ImVec2 pressAt, ImVec2 releaseAt,
                              std::vector<std::string>* rows = nullptr);
  PanelAction click(ImVec2 at, std::vector<std::string>* rows = nullptr) {
    return pressAndRelease(at, at, rows);
  }

  ImGuiWindow& window();
  ImGuiID idOf(const char* identity);
  // The box in which the item answers the mouse, found by hovering over the
  // panel (to the pixel); empty when the item is not on the panel.
  ImRect hitBox(const char* identity);
  ImVec2 centreOf(const char* identity);
  // Whether the item answers the mouse at this point.
  bool hovers(ImVec2 at, ImGuiID id);

  // Positions of the vertices the panel drew in the last frame with exactly
  // this colour, inside the region.
  std::vector<ImVec2> verticesOf(ImU32 colour, const ImRect& region);

 private:
  ImGuiContext* context_ = nullptr;
  ImVec2 mouse_{-1.0f, -1.0f};
  bool buttonDown_ = false;
  bool ctrlDown_ = false;
  std::string loggedText_;
};

// The bounding box of a set of points; empty when there are none.
ImRect boundsOf(const std::vector<ImVec2>& points);

bool isValidUtf8(const std::string& text);

}  // namespace norvex::test
