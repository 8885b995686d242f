// The window's native behaviour on X11: the drag strip, minimise to the tray
// (a StatusNotifierItem, else an XEmbed icon, else the taskbar), the foreground test, undoing a
// window-manager iconify, and a later copy's request to show the panel.
#define GLFW_EXPOSE_NATIVE_X11
#include "platform/linux/x11_window_shell.h"

#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "platform/linux/tray.h"
#include "platform/linux/x11_util.h"
#include "resources/window_icons.h"

// GLFW 3.4 can choose its window system; built against 3.3's header, the
// program still meets a 3.4 library on newer systems. 3.3 ignores the hint.
#ifndef GLFW_PLATFORM
#define GLFW_PLATFORM 0x00050003
#endif
#ifndef GLFW_PLATFORM_X11
#define GLFW_PLATFORM_X11 0x00060004
#endif

namespace norvex::x11 {
namespace {

constexpr long kNetWmMoveResizeMove = 8;
constexpr long kSourceApplication = 1;
constexpr long kSourcePager = 2;
// How long a map may take before the GUI thread goes on without it, as GLFW's
// own wait does; the window still shows whenever the window manager gets to it.
constexpr auto kMapWait = std::chrono::milliseconds(100);

struct AwaitedMap {
  ::Window window;
  unsigned long mapSerial;  // of the map request: an earlier map's events do not count
};

// The first event that can follow only once the window is on the screen.
Bool isShownAfterMap(Display*, XEvent* event, XPointer awaitedMap) {
  const AwaitedMap& awaited = *reinterpret_cast<const AwaitedMap*>(awaitedMap);
  return event->type == VisibilityNotify && event->xvisibility.window == awaited.window &&
         event->xany.serial >= awaited.mapSerial;
}

// Sleeps on the connection between looks at the queue. GLFW's wait (in
// glfwShowWindow and glfwRestoreWindow) returns at once while any other event
// is queued, and so spins the GUI thread until the window manager maps the
// window: seconds with thousands of windows open, for ever while it is stopped.
void mapAndWait(Display* display, ::Window window) {
  AwaitedMap awaited{window, NextRequest(display)};
  XMapWindow(display, window);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + kMapWait;
  XEvent event;
  // Each look reads what has arrived, so the next poll sleeps until more does.
  while (!XCheckIfEvent(display, &event, isShownAfterMap, reinterpret_cast<XPointer>(&awaited))) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, int(left.count()));
  }
}

class X11WindowShell final : public WindowShell {
 public:
  X11WindowShell(GLFWwindow* window, std::vector<IconImage> icons, Platform& platform);
  ~X11WindowShell() override;

  WindowHandle handle() const override { return toHandle(xWindow_); }
  bool isForeground() override;
  void show() override;
  void minimizeToTray() override;
  void requestQuit() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void applyPendingRequests() override;
  void showPanelLater() override { request(showPanelRequested_); }
  void quitLater() override { request(quitRequested_); }

 private:
  void mouseButtonChanged(int button, int action) override;
  void iconifyChanged(bool iconified) override;

  void setWindowIcon();
  TrayActions trayActions();
  // Maps the window unless it is on the screen: shown, or an iconified one restored.
  void showWithoutFocus();
  void restore();
  bool insideDragStrip() const;
  void startWindowMove();
  void releaseButtonForGlfw(int x, int y, int rootX, int rootY);
  bool trayPresent() const;
  void hideInTray();
  void restoreFromTray();
  void showAfterTrayLost();
  void showPanel();
  void activate();
  // Hands a request from another thread to the GUI thread.
  static void request(std::atomic<bool>& flag);
  // A request about this window, sent to the root as the EWMH asks.
  void sendToWindowManager(Atom request, const std::array<long, 5>& data);

  GLFWwindow* const window_;
  Platform& platform_;
  Display* const display_;
  const ::Window xWindow_;
  const ::Window root_;
  Atom netActiveWindow_ = None;
  Atom netWmMoveResize_ = None;
  std::vector<IconImage> icons_;
  int savedX_ = 0;
  int savedY_ = 0;
  bool undoIconify_ = false;
  // The panel's own minimise went to the taskbar: a tray that turns up before
  // the window manager has done it must not undo it.
  bool iconifyAsked_ = false;
  // Written by the tray thread, read by the GUI thread; declared before the
  // tray so that they outlive its thread.
  std::atomic<bool> restoreRequested_{false};
  std::atomic<bool> trayLost_{false};
  std::atomic<bool> quitRequested_{false};
  // Written by the program's listener thread.
  std::atomic<bool> showPanelRequested_{false};
  std::unique_ptr<Tray> tray_;
};

X11WindowShell::X11WindowShell(GLFWwindow* window, std::vector<IconImage> icons, Platform& platform)
    : window_(window),
      platform_(platform),
      display_(glfwGetX11Display()),
      xWindow_(glfwGetX11Window(window)),
      root_(DefaultRootWindow(glfwGetX11Display())),
      icons_(std::move(icons)) {
  const std::vector<Atom> atoms =
      internAtoms(display_, {"_NET_ACTIVE_WINDOW", "_NET_WM_MOVERESIZE"});
  netActiveWindow_ = atoms[0];
  netWmMoveResize_ = atoms[1];
  setWindowIcon();
  // Started now, so that it knows whether a watcher is there when the panel first hides.
  tray_ = std::make_unique<Tray>(display_, icons_, trayActions(), platform_);
}

TrayActions X11WindowShell::trayActions() {
  return {.restore = [this] { request(restoreRequested_); },
          .exit = [this] { request(quitRequested_); },
          .trayLost = [this] { request(trayLost_); }};
}

void X11WindowShell::request(std::atomic<bool>& flag) {
  flag.store(true, std::memory_order_relaxed);
  glfwPostEmptyEvent();
}

void X11WindowShell::setWindowIcon() {
  std::vector<GLFWimage> images;
  for (const IconImage& icon : icons_) {
    // GLFW copies the pixels and never writes to them.
    images.push_back({icon.size, icon.size, const_cast<unsigned char*>(icon.rgba.data())});
  }
  if (!images.empty()) glfwSetWindowIcon(window_, int(images.size()), images.data());
}

bool X11WindowShell::isForeground() {
  // openbox still names the window active once it is hidden in the tray;
  // believing it, the hidden panel would redraw without pause.
  return glfwGetWindowAttrib(window_, GLFW_VISIBLE) && platform_.foregroundWindow() == handle();
}

void X11WindowShell::show() {
  showWithoutFocus();
  glfwFocusWindow(window_);
}

void X11WindowShell::showWithoutFocus() {
  if (!glfwGetWindowAttrib(window_, GLFW_VISIBLE)) mapAndWait(display_, xWindow_);
}

// Only an iconified window needs it: the panel is never maximised.
void X11WindowShell::restore() {
  if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) showWithoutFocus();
}

// The first tray whose host is there. Without one, hiding the window would
// leave no way back: it goes to the taskbar or dock like any other window.
void X11WindowShell::minimizeToTray() {
  if (TrayWay* way = tray_->wayWithHost()) {
    hideInTray();
    way->show();
  } else {
    iconifyAsked_ = true;
    glfwIconifyWindow(window_);
  }
}

bool X11WindowShell::trayPresent() const {
  return tray_->hostPresent();
}

void X11WindowShell::hideInTray() {
  glfwGetWindowPos(window_, &savedX_, &savedY_);
  glfwHideWindow(window_);
}

void X11WindowShell::applyPendingRequests() {
  if (restoreRequested_.exchange(false, std::memory_order_relaxed)) restoreFromTray();
  if (trayLost_.exchange(false, std::memory_order_relaxed)) showAfterTrayLost();
  if (quitRequested_.exchange(false, std::memory_order_relaxed)) requestQuit();
  if (showPanelRequested_.exchange(false, std::memory_order_relaxed)) showPanel();
  if (undoIconify_) {
    undoIconify_ = false;
    restore();
  }
}

X11WindowShell::~X11WindowShell() {
  tray_.reset();
}

void X11WindowShell::mouseButtonChanged(int button, int action) {
  if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS && insideDragStrip())
    startWindowMove();
}

// Where there is a tray, only the panel's button leads to it, and a
// window-manager iconify is undone after the event pump. Without one the
// taskbar or dock is the way back, as it is after the panel's own minimise,
// even when a tray turns up before the window manager has carried it out.
void X11WindowShell::iconifyChanged(bool iconified) {
  const bool asked = std::exchange(iconifyAsked_, false);
  if (iconified && !asked && trayPresent()) undoIconify_ = true;
}

bool X11WindowShell::insideDragStrip() const {
  double x = 0, y = 0;
  int width = 0, height = 0;
  float scale = 1.0f, yScale = 1.0f;
  glfwGetCursorPos(window_, &x, &y);
  glfwGetWindowSize(window_, &width, &height);
  glfwGetWindowContentScale(window_, &scale, &yScale);
  return norvex::insideDragStrip(int(std::floor(x)), int(std::floor(y)), width, scale);
}

// Hands the move to the window manager, as a title bar would.
void X11WindowShell::startWindowMove() {
  ::Window rootReturn = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int buttons = 0;
  XQueryPointer(display_, xWindow_, &rootReturn, &child, &rootX, &rootY, &x, &y, &buttons);
  // The manager cannot grab the pointer while our implicit grab holds it.
  XUngrabPointer(display_, CurrentTime);
  sendToWindowManager(netWmMoveResize_,
                      {rootX, rootY, kNetWmMoveResizeMove, Button1, kSourceApplication});
  releaseButtonForGlfw(x, y, rootX, rootY);
  XFlush(display_);
}

// The release that ends the move goes to the window manager, never to us; without
// it GLFW (and so Dear ImGui) would think the button stays down and swallow the
// next click.
void X11WindowShell::releaseButtonForGlfw(int x, int y, int rootX, int rootY) {
  sendFakeButton(display_, {.window = xWindow_,
                            .root = root_,
                            .press = false,
                            .button = Button1,
                            .x = x,
                            .y = y,
                            .rootX = rootX,
                            .rootY = rootY});
}

void X11WindowShell::restoreFromTray() {
  showWithoutFocus();
  // A withdrawn window comes back wherever the window manager places new ones.
  glfwSetWindowPos(window_, savedX_, savedY_);
  activate();
}

// The tray took the icon with it: the window comes back where it was, without
// taking the focus from whatever the user is doing.
void X11WindowShell::showAfterTrayLost() {
  showWithoutFocus();
  glfwSetWindowPos(window_, savedX_, savedY_);
}

// Out of the tray or the taskbar, and in front: a second start means the
// user is looking for the panel.
void X11WindowShell::showPanel() {
  // Iconified is not visible either, but has a place of its own to come back to.
  if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) {
    restore();
  } else if (!glfwGetWindowAttrib(window_, GLFW_VISIBLE)) {
    tray_->hide();
    restoreFromTray();
    return;
  }
  activate();
}

// A tray click or a second start is the user's own action, so ask for focus
// as a pager would; an application's request may be refused as focus stealing.
void X11WindowShell::activate() {
  sendToWindowManager(netActiveWindow_, {kSourcePager, CurrentTime, 0, 0, 0});
  XFlush(display_);
}

void X11WindowShell::sendToWindowManager(Atom request, const std::array<long, 5>& data) {
  sendClientMessage(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask, xWindow_,
                    request, data);
}

class X11WindowShellMaker final : public WindowShellMaker {
 public:
  explicit X11WindowShellMaker(Platform& platform) : platform_(platform) {}

  // A GLFW that can choose (3.4 in a Wayland session) would not pick X11 on its own.
  void prepareGlfw() override { glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11); }

  std::unique_ptr<WindowShell> attach(GLFWwindow* window, std::string& whyNot) override {
    // A GLFW that came up on another window system has no X window to give.
    if (!glfwGetX11Display() || !glfwGetX11Window(window)) {
      whyNot = "the window is not an X11 window: GLFW started on another window system";
      return nullptr;
    }
    return std::make_unique<X11WindowShell>(window, windowIcons(), platform_);
  }

 private:
  Platform& platform_;
};

}  // namespace

std::unique_ptr<WindowShellMaker> makeWindowShellMaker(Platform& platform) {
  return std::make_unique<X11WindowShellMaker>(platform);
}

}  // namespace norvex::x11
