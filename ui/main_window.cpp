#include "ui/main_window.h"

#include <GL/glew.h>
// GLEW must come before GLFW, which would otherwise pull in the system GL header.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "platform/diagnostics.h"
#include "ui/theme.h"

namespace norvex {

// Dear ImGui's renderer for the context the driver gave: OpenGL 3.0 where it
// can, else 2.1 (a virtual machine's basic display adapter, some remote sessions).
struct GlRenderer {
  int major = 0;
  int minor = 0;
  bool (*init)();
  void (*shutdown)();
  void (*newFrame)();
  void (*render)(ImDrawData*);
  void (*destroyFontsTexture)();
  bool (*createFontsTexture)();
};

namespace {

// Swap interval 2 on a 60 Hz display: a new picture every 1/30 s.
constexpr int kSwapInterval = 2;
constexpr double kFramePeriodSeconds = kSwapInterval / 60.0;
// A swap that returns sooner than this has not waited for a vertical blank.
constexpr double kWaitingSwapSeconds = kFramePeriodSeconds / 4;

void reportGlfwError(int code, const char* description) {
  report(Severity::warning, "GLFW Error: %i | %s", code, description ? description : "");
}

template <typename T>
void appendBytes(std::vector<std::uint8_t>& bytes, const T* data, std::size_t count) {
  const std::size_t at = bytes.size(), size = count * sizeof(T);
  bytes.resize(at + size);
  if (size > 0) std::memcpy(bytes.data() + at, data, size);
}

// Everything that decides the picture: the framebuffer's size and every
// vertex, index and draw command. Equal bytes draw an equal picture.
void pictureBytesOf(const ImDrawData& data, WindowSize size, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  appendBytes(bytes, &size, 1);
  appendBytes(bytes, &data.DisplayPos, 1);
  appendBytes(bytes, &data.DisplaySize, 1);
  appendBytes(bytes, &data.FramebufferScale, 1);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    appendBytes(bytes, list.VtxBuffer.Data, std::size_t(list.VtxBuffer.Size));
    appendBytes(bytes, list.IdxBuffer.Data, std::size_t(list.IdxBuffer.Size));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      appendBytes(bytes, &command.ClipRect, 1);
      appendBytes(bytes, &command.TextureId, 1);
      appendBytes(bytes, &command.VtxOffset, 1);
      appendBytes(bytes, &command.IdxOffset, 1);
      appendBytes(bytes, &command.ElemCount, 1);
    }
  }
}

const GlRenderer kOpenGl3{3,
                          0,
                          [] { return ImGui_ImplOpenGL3_Init(nullptr); },
                          ImGui_ImplOpenGL3_Shutdown,
                          ImGui_ImplOpenGL3_NewFrame,
                          ImGui_ImplOpenGL3_RenderDrawData,
                          ImGui_ImplOpenGL3_DestroyFontsTexture,
                          ImGui_ImplOpenGL3_CreateFontsTexture};
const GlRenderer kOpenGl2{2,
                          1,
                          ImGui_ImplOpenGL2_Init,
                          ImGui_ImplOpenGL2_Shutdown,
                          ImGui_ImplOpenGL2_NewFrame,
                          ImGui_ImplOpenGL2_RenderDrawData,
                          ImGui_ImplOpenGL2_DestroyFontsTexture,
                          ImGui_ImplOpenGL2_CreateFontsTexture};

std::string lastGlfwError() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? description : "no reason given";
}

}  // namespace

std::unique_ptr<Window> Window::create(const char* title, WindowSize size, Desktop& desktop,
                                       RenderCallback render, std::string& whyNot) {
  std::unique_ptr<Window> window(new Window(std::move(render), desktop.assets.panelFontTtf));
  WindowShellMaker& shells = *desktop.shells;
  shells.prepareGlfw();
  window->glfwStarted_ = glfwInit() == GLFW_TRUE;
  if (!window->glfwStarted_) {
    whyNot = "cannot start GLFW: " + lastGlfwError();
    return nullptr;
  }
  if (!window->createGlfwWindow(title, size, whyNot)) return nullptr;
  GLFWwindow* glfwWindow = window->context_.window;
  glfwSetErrorCallback(reportGlfwError);
  // The shell also gives the window its icons.
  window->shell_ = shells.attach(glfwWindow, whyNot);
  if (!window->shell_) return nullptr;
  glfwMakeContextCurrent(glfwWindow);
  glfwSwapInterval(kSwapInterval);
  if (!window->loadOpenGl(whyNot)) return nullptr;
  window->installCallbacks();
  window->setUpImGui();
  window->context_.clearColor = {0.1f, 0.1f, 0.1f, 1.0f};
  // GLFW lets any thread end its event wait.
  desktop.platform->setPanelWaker([] { glfwPostEmptyEvent(); });
  window->wakesPanel_ = desktop.platform.get();
  return window;
}

// Moved once mapped: Weston's X window manager draws a window that asked for
// a place before its map at the screen's corner, apart from where X has it.
void Window::show() {
  assert(!shown_ && "the first show is made once");
  shown_ = true;
  shell_->show();
  centreOnPrimaryMonitor();
}

// Whatever create made, in the reverse order.
Window::~Window() {
  if (wakesPanel_) wakesPanel_->setPanelWaker({});
  if (imguiStarted_) {
    renderer_->shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  if (context_.window) {
    glfwSetWindowUserPointer(context_.window, nullptr);
    glfwSetMouseButtonCallback(context_.window, nullptr);
    glfwSetWindowIconifyCallback(context_.window, nullptr);
    glfwSetWindowRefreshCallback(context_.window, nullptr);
    glfwSetWindowContentScaleCallback(context_.window, nullptr);
  }
  shell_.reset();
  if (context_.window) glfwDestroyWindow(context_.window);
  if (glfwStarted_) glfwTerminate();
}

Window& Window::of(GLFWwindow* window) {
  return *static_cast<Window*>(glfwGetWindowUserPointer(window));
}

// Before Dear ImGui installs its own, which chain to these.
void Window::installCallbacks() {
  glfwSetWindowUserPointer(context_.window, this);
  glfwSetMouseButtonCallback(context_.window, onMouseButton);
  glfwSetWindowIconifyCallback(context_.window, onIconify);
  glfwSetWindowRefreshCallback(context_.window, onContentsLost);
  glfwSetWindowContentScaleCallback(context_.window, onContentScaleChanged);
}

void Window::onMouseButton(GLFWwindow* window, int button, int action, int) {
  of(window).shell_->mouseButtonChanged(button, action);
}

void Window::onIconify(GLFWwindow* window, int iconified) {
  of(window).shell_->iconifyChanged(iconified == GLFW_TRUE);
}

bool Window::createGlfwWindow(const char* title, WindowSize size, std::string& whyNot) {
  for (const GlRenderer* renderer : {&kOpenGl3, &kOpenGl2}) {
    if (createGlfwWindow(title, size, *renderer)) {
      renderer_ = renderer;
      if (renderer == &kOpenGl2)
        report(Severity::warning, "no OpenGL 3.0 context (%s): the panel is drawn with OpenGL 2.1",
               firstContextError_.c_str());
      return true;
    }
    if (firstContextError_.empty()) firstContextError_ = lastGlfwError();
  }
  whyNot = "cannot create the window: no OpenGL 3.0 or 2.1 context: " + lastGlfwError();
  return false;
}

bool Window::createGlfwWindow(const char* title, WindowSize size, const GlRenderer& renderer) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, renderer.major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, renderer.minor);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  // The shell shows it: GLFW's wait for the map can spin on a slow window manager.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // Made at its monitor's scale, and on Windows resized by the system as it
  // moves to a monitor of another scale.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  unscaledSize_ = size;
  context_.window = glfwCreateWindow(size.width, size.height, title, nullptr, nullptr);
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

void Window::centreOnPrimaryMonitor() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) return;
  WindowSize size;
  glfwGetWindowSize(context_.window, &size.width, &size.height);
  const int x = int(float(mode->width - size.width) * 0.5f);
  const int y = int(float(mode->height - size.height) * 0.5f);
  glfwSetWindowPos(context_.window, x, y);
}

void Window::setUpImGui() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(context_.window, true);
#if IMGUI_VERSION_NUM >= 18700
  // After the back-end's, which they call first (and it the shell's).
  glfwSetWindowFocusCallback(context_.window, onFocusChanged);
  glfwSetCursorEnterCallback(context_.window, onPointerCrossed);
#endif
  renderer_->init();
  imguiStarted_ = true;
  float scale = 1.0f, yScale = 1.0f;
  glfwGetWindowContentScale(context_.window, &scale, &yScale);
  applyContentScale(scale);
}

#if IMGUI_VERSION_NUM >= 18700
// Dear ImGui forgets the pointer when the panel loses the focus, and its GLFW
// back-end gives that forgotten place back when the focus or the pointer
// returns: a click without a motion first (the panel restored under a resting
// pointer) would hit nothing. Its place is asked from the window system then.
void Window::onFocusChanged(GLFWwindow* window, int focused) {
  ImGui_ImplGlfw_WindowFocusCallback(window, focused);
  if (focused) tellImGuiWhereThePointerIs(window);
}

void Window::onPointerCrossed(GLFWwindow* window, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(window, entered);
  if (entered) tellImGuiWhereThePointerIs(window);
}

void Window::tellImGuiWhereThePointerIs(GLFWwindow* window) {
  double x = 0.0, y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  WindowSize size;
  glfwGetWindowSize(window, &size.width, &size.height);
  if (x < 0.0 || y < 0.0 || x >= size.width || y >= size.height) return;
  ImGui::GetIO().AddMousePosEvent(float(x), float(y));
}
#endif

void Window::applyContentScale(float scale) {
  if (scale <= 0.0f || scale == contentScale_) return;
  contentScale_ = scale;
  const WindowSize wanted = scaledWindowSize(unscaledSize_, scale);
  WindowSize now;
  glfwGetWindowSize(context_.window, &now.width, &now.height);
  if (now.width != wanted.width || now.height != wanted.height)
    glfwSetWindowSize(context_.window, wanted.width, wanted.height);
  ImGuiIO& io = ImGui::GetIO();
  // The first frame makes the font texture from the atlas; later atlases replace it.
  const bool fontTextureMade = io.Fonts->TexID != ImTextureID{};
  setupPanelFont(io, panelFont_, scale);
  applyScaledTheme(ImGui::GetStyle(), scale);
  if (fontTextureMade) {
    renderer_->destroyFontsTexture();
    renderer_->createFontsTexture();
  }
  contentsLost_ = true;
}

// Another monitor or a new desktop scale; applied between frames.
void Window::onContentScaleChanged(GLFWwindow* window, float xScale, float) {
  of(window).pendingContentScale_ = xScale;
}

void Window::runFrameLoop() {
  while (!glfwWindowShouldClose(context_.window)) {
    pumpEvents();
    shell_->applyPendingRequests();
    applyContentScale(std::exchange(pendingContentScale_, 0.0f));
    drawFrame();
  }
}

// The window system lost what was on the screen (uncovered, shown again):
// the next frame is drawn even if its picture has not changed.
void Window::onContentsLost(GLFWwindow* window) {
  of(window).contentsLost_ = true;
}

void FramePacer::swapped(double swapStart, double swapEnd) {
  swapWaited_ = swapEnd - swapStart >= kWaitingSwapSeconds;
}

void FramePacer::swapSkipped() {
  swapWaited_ = false;
}

double FramePacer::waitBeforeNextFrame(double now) const {
  if (swapWaited_) return 0.0;
  return std::max(0.0, frameStart_ + kFramePeriodSeconds - now);
}

// Redraw continuously only while the user looks at the window; otherwise sleep
// until something arrives for it. Between paced frames input still wakes the
// loop, so that a click or a drag shows in the very next frame.
void Window::pumpEvents() {
  if (!shell_->isForeground() && !imguiInputPending()) {
    glfwWaitEvents();
    return;
  }
  const double wait = pacer_.waitBeforeNextFrame(glfwGetTime());
  if (wait > 0.0)
    glfwWaitEventsTimeout(wait);
  else
    glfwPollEvents();
}

// ImGui takes one press or release of a button per frame: a click whose press
// and release came in one batch leaves the release to the next frame, which
// must not wait for an event that may never come.
bool Window::imguiInputPending() {
  if (ImGui::IsAnyMouseDown()) return true;
#if IMGUI_VERSION_NUM >= 18700
  return !ImGui::GetCurrentContext()->InputEventsQueue.empty();
#else
  return false;
#endif
}

void Window::drawFrame() {
  pacer_.frameStarted(glfwGetTime());
  renderer_->newFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  const PanelAction action = render_(context_.framebufferSize, shell_->handle());
  ImGui::Render();
  WindowSize& size = context_.framebufferSize;
  glfwGetFramebufferSize(context_.window, &size.width, &size.height);
  if (pictureChanged())
    presentFrame();
  else
    pacer_.swapSkipped();
  performPanelAction(action);
}

// The panel mostly sits still, and a software renderer spends most of a
// frame's cost on pixels: an unchanged picture is not drawn again.
bool Window::pictureChanged() {
  pictureBytesOf(*ImGui::GetDrawData(), context_.framebufferSize, picture_);
  if (picture_ == shownPicture_ && !contentsLost_) return false;
  std::swap(picture_, shownPicture_);
  contentsLost_ = false;
  return true;
}

void Window::presentFrame() {
  const WindowSize& size = context_.framebufferSize;
  glViewport(0, 0, size.width, size.height);
  const auto& c = context_.clearColor;
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  renderer_->render(ImGui::GetDrawData());
  const double swapStart = glfwGetTime();
  glfwSwapBuffers(context_.window);
  pacer_.swapped(swapStart, glfwGetTime());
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

std::unique_ptr<PanelWindow> openPanelWindow(Desktop& desktop, ClickerState& state,
                                             std::string& whyNot) {
  Platform& platform = *desktop.platform;
  const KeyNameLookup keyName = [&platform](std::uint32_t scanCode) {
    return platform.keyName(scanCode);
  };
  RenderCallback render = [&state, keyName, panel = PanelState{}](const WindowSize& size,
                                                                  WindowHandle handle) mutable {
    return drawSettingsPanel(state, keyName, panel, size, handle);
  };
  return Window::create("Norvex", kPanelWindowSize, desktop, std::move(render), whyNot);
}

}  // namespace norvex
