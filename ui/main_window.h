#pragma once

// The program's one window: a borderless GLFW window with an OpenGL 3.0
// context in which Dear ImGui draws the settings panel, the native shell
// (tray icon, drag strip) attached, and the frame loop that drives it.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/state/clicker_state.h"
#include "platform/exit_codes.h"
#include "platform/platform.h"
#include "platform/window_shell.h"
#include "ui/settings_panel.h"

struct GLFWwindow;

namespace norvex {

struct GlfwContext {
  GLFWwindow* window = nullptr;
  std::array<float, 4> clearColor{};  // behind the panel; set at the end of construction
  WindowSize framebufferSize;         // measured after each frame; 0 x 0 before the first
};

// Draws one frame of the window's contents and says what the user asked of the window.
using RenderCallback = std::function<PanelAction(const WindowSize& size, WindowHandle window)>;

class Window {
 public:
  // Empty, with the reason in whyNot, when GLFW, the window or the OpenGL
  // loader cannot be set up. At most one Window exists at a time.
  static std::unique_ptr<Window> create(const char* title, WindowSize size, std::string& whyNot);

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Runs frames until the window's close flag is set; the flag is acted on
  // after the frame in progress has been drawn and swapped.
  void runFrameLoop(const RenderCallback& render);
  // Tears Dear ImGui, the tray icon and GLFW down, in that order.
  void shutdown();

 private:
  Window() = default;
  bool createGlfwWindow(const char* title, WindowSize size, std::string& whyNot);
  bool loadOpenGl(std::string& whyNot);
  void centreOnPrimaryMonitor(WindowSize size);
  void setUpImGui();

  void pumpEvents();
  void drawFrame(const RenderCallback& render);
  void performPanelAction(PanelAction action);

  GlfwContext context_;
  std::unique_ptr<WindowShell> shell_;
};

// The window with the settings panel, from construction to shutdown. Returns
// the process exit code: 0 after a normal close, kExitNoWindow when no window
// could be made.
int runMainWindow(ClickerState& state, Platform& platform);

}  // namespace norvex
