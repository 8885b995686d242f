#include "ui/main_window.h"

#include <GL/glew.h>
// GLEW must come before GLFW, which would otherwise pull in the system GL header.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "platform/diagnostics.h"
#include "ui/theme.h"

namespace norvex {
namespace {

void reportGlfwError(int code, const char* description) {
  report(Severity::warning, "GLFW Error: %i | %s", code, description ? description : "");
}

std::string lastGlfwError() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? description : "no reason given";
}

}  // namespace

std::unique_ptr<Window> Window::create(const char* title, WindowSize size, std::string& whyNot) {
  std::unique_ptr<Window> window(new Window());
  if (!glfwInit()) {
    whyNot = "cannot start GLFW: " + lastGlfwError();
    return nullptr;
  }
  if (!window->createGlfwWindow(title, size, whyNot)) {
    glfwTerminate();
    return nullptr;
  }
  GLFWwindow* glfwWindow = window->context_.window;
  glfwSetErrorCallback(reportGlfwError);
  // Before Dear ImGui installs its callbacks, so that it chains to the shell's.
  // The shell also gives the window its icons.
  window->shell_ = attachWindowShell(glfwWindow, windowIcons());
  glfwMakeContextCurrent(glfwWindow);
  glfwSwapInterval(2);
  if (!window->loadOpenGl(whyNot)) {
    window->shell_->shutdown();
    glfwDestroyWindow(glfwWindow);
    glfwTerminate();
    return nullptr;
  }
  window->centreOnPrimaryMonitor(size);
  window->setUpImGui();
  window->context_.clearColor = {0.1f, 0.1f, 0.1f, 1.0f};
  return window;
}

bool Window::createGlfwWindow(const char* title, WindowSize size, std::string& whyNot) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  context_.window = glfwCreateWindow(size.width, size.height, title, nullptr, nullptr);
  if (!context_.window) whyNot = "cannot create the window: " + lastGlfwError();
  return context_.window != nullptr;
}

bool Window::loadOpenGl(std::string& whyNot) {
  const GLenum result = glewInit();
  // GLEW loads the GL functions before it looks for GLX; a context that GLFW made
  // through EGL has no GLX display, yet every function the program uses is loaded.
  if (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) return true;
  whyNot = std::string("cannot load OpenGL: ") +
           reinterpret_cast<const char*>(glewGetErrorString(result));
  return false;
}

void Window::centreOnPrimaryMonitor(WindowSize size) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) return;
  const int x = int(float(mode->width - size.width) * 0.5f);
  const int y = int(float(mode->height - size.height) * 0.5f);
  glfwSetWindowPos(context_.window, x, y);
}

void Window::setUpImGui() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  setupPanelFont(io);
  ImGui_ImplGlfw_InitForOpenGL(context_.window, true);
  ImGui_ImplOpenGL3_Init(nullptr);
  applyTheme(ImGui::GetStyle());
}

void Window::runFrameLoop(const RenderCallback& render) {
  while (!glfwWindowShouldClose(context_.window)) {
    pumpEvents();
    shell_->applyPendingRequests();
    drawFrame(render);
  }
}

// Redraw continuously only while the user looks at the window; otherwise sleep
// until something arrives for it.
void Window::pumpEvents() {
  if (shell_->isForeground())
    glfwPollEvents();
  else
    glfwWaitEvents();
}

void Window::drawFrame(const RenderCallback& render) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  const PanelAction action = render(context_.framebufferSize, shell_->handle());
  ImGui::Render();
  WindowSize& size = context_.framebufferSize;
  glfwGetFramebufferSize(context_.window, &size.width, &size.height);
  glViewport(0, 0, size.width, size.height);
  const auto& c = context_.clearColor;
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(context_.window);
  performPanelAction(action);
}

void Window::performPanelAction(PanelAction action) {
  switch (action) {
    case PanelAction::close:
      shell_->requestQuit();
      break;
    case PanelAction::minimize:
      shell_->minimizeToTray();
      break;
    case PanelAction::none:
      break;
  }
}

void Window::shutdown() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  shell_->shutdown();
  glfwDestroyWindow(context_.window);
  context_.window = nullptr;
  glfwTerminate();
}

int runMainWindow(ClickerState& state, Platform& platform) {
  std::string whyNot;
  const std::unique_ptr<Window> window = Window::create("Norvex", {365, 380}, whyNot);
  if (!window) {
    report(Severity::fatal, "%s", whyNot.c_str());
    return kExitNoWindow;
  }
  PanelState panel;
  const RenderCallback render = [&](const WindowSize& size, WindowHandle handle) {
    return drawSettingsPanel(state, platform, panel, size, handle);
  };
  window->runFrameLoop(render);
  window->shutdown();
  return 0;
}

}  // namespace norvex
