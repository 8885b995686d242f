#pragma once

// The program's one window: a borderless GLFW window with an OpenGL 3.0 (else
// 2.1) context in which Dear ImGui draws the settings panel, the native shell
// (tray icon, drag strip) attached, and the frame loop that drives it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/state/clicker_state.h"
#include "platform/desktop.h"
#include "platform/window_shell.h"
#include "ui/panel_window.h"
#include "ui/settings_panel.h"

struct GLFWwindow;

namespace norvex {

struct GlRenderer;

// A size at content scale 1 in pixels at this scale, as GLFW scales a new window.
inline WindowSize scaledWindowSize(WindowSize size, float scale) {
  return {scaledPixels(size.width, scale), scaledPixels(size.height, scale)};
}

struct GlfwContext {
  GLFWwindow* window = nullptr;
  std::array<float, 4> clearColor{};  // behind the panel; set at the end of construction
  WindowSize framebufferSize;         // measured after each frame; 0 x 0 before the first
};

// Keeps the frame loop at the pace that swap interval 2 gives on a 60 Hz
// display when the swap itself does not wait for a vertical blank (Xvfb, VNC,
// drivers with vsync forced off). Where the swap waits, it sets the pace alone.
class FramePacer {
 public:
  // Times in seconds on one monotonic clock.
  void frameStarted(double now) { frameStart_ = now; }
  void swapped(double swapStart, double swapEnd);
  // A frame without a swap sets no pace of its own.
  void swapSkipped();
  // How long the loop may wait for input before it draws the next frame; 0
  // when it should draw at once.
  double waitBeforeNextFrame(double now) const;

 private:
  double frameStart_ = 0.0;
  bool swapWaited_ = true;
};

// Draws one frame of the window's contents and says what the user asked of the window.
using RenderCallback = std::function<PanelAction(const WindowSize& size, WindowHandle window)>;

// A borderless GLFW window with Dear ImGui in it and the backend's shell
// attached. At most one exists at a time (GLFW's callbacks reach it through
// a process-wide slot); destroyed, it takes down Dear ImGui, the shell and
// GLFW in the reverse of their making.
class Window final : public PanelWindow {
 public:
  // Hidden until show(), with nothing drawn. Empty, with the reason in whyNot,
  // when GLFW, the window or the OpenGL loader cannot be set up. The size is
  // at content scale 1; the window is made at its monitor's scale.
  static std::unique_ptr<Window> create(const char* title, WindowSize size, Desktop& desktop,
                                        RenderCallback render, std::string& whyNot);
  ~Window() override;

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowShell& shell() override { return *shell_; }
  void show() override;
  // Runs frames until the window's close flag is set; the flag is acted on
  // after the frame in progress has been drawn and swapped.
  void runFrameLoop() override;

 private:
  Window(RenderCallback render, std::span<const std::uint8_t> panelFont)
      : render_(std::move(render)), panelFont_(panelFont) {}
  // With an OpenGL 3.0 context, else 2.1; the renderer follows.
  bool createGlfwWindow(const char* title, WindowSize size, std::string& whyNot);
  bool createGlfwWindow(const char* title, WindowSize size, const GlRenderer& renderer);
  bool loadOpenGl(std::string& whyNot);
  void centreOnPrimaryMonitor();
  void setUpImGui();
  // Sizes the window, rasterises the font and scales the style for the
  // display's content scale; nothing when the scale is already in place.
  void applyContentScale(float scale);
  // GLFW's callbacks find the Window through the GLFW window's user pointer.
  static Window& of(GLFWwindow* window);
  void installCallbacks();
  static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
  static void onIconify(GLFWwindow* window, int iconified);
  static void onContentScaleChanged(GLFWwindow* window, float xScale, float yScale);
  static void onFocusChanged(GLFWwindow* window, int focused);
  static void onPointerCrossed(GLFWwindow* window, int entered);
  static void tellImGuiWhereThePointerIs(GLFWwindow* window);

  void pumpEvents();
  static bool imguiInputPending();
  void drawFrame();
  bool pictureChanged();
  void presentFrame();
  void performPanelAction(PanelAction action);
  static void onContentsLost(GLFWwindow* window);

  const RenderCallback render_;
  const std::span<const std::uint8_t> panelFont_;
  bool glfwStarted_ = false;
  Platform* wakesPanel_ = nullptr;  // the platform whose panel doorbell wakes the loop
  const GlRenderer* renderer_ = nullptr;
  std::string firstContextError_;
  bool imguiStarted_ = false;
  GlfwContext context_;
  WindowSize unscaledSize_;
  float contentScale_ = 0.0f;  // 0 until the first scale is applied
  float pendingContentScale_ = 0.0f;
  FramePacer pacer_;
  // The draw data's bytes of this frame and of the picture on the screen.
  std::vector<std::uint8_t> picture_;
  std::vector<std::uint8_t> shownPicture_;
  bool contentsLost_ = true;
  bool shown_ = false;
  std::unique_ptr<WindowShell> shell_;
};

// The window with the settings panel (a PanelWindowMaker).
std::unique_ptr<PanelWindow> openPanelWindow(Desktop& desktop, ClickerState& state,
                                             std::string& whyNot);

}  // namespace norvex
