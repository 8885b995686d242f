// The window's native behaviour on X11: the drag strip, minimise to the tray,
// the foreground test, and undoing a window-manager iconify.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cmath>

#include "platform/window_shell.h"
#include "platform/x11/x11_tray.h"

namespace norvex {
namespace {

constexpr int kDragStripHeight = 30;
constexpr int kDragStripRightMargin = 50;  // left to the panel's title-bar buttons
constexpr long kNetWmMoveResizeMove = 8;
constexpr long kSourceApplication = 1;
constexpr long kSourcePager = 2;

class X11WindowShell final : public WindowShell {
 public:
  X11WindowShell(GLFWwindow* window, std::vector<IconImage> icons);
  void setWindowIcon();

  WindowHandle handle() const override { return WindowHandle(std::uint64_t(xWindow_)); }
  bool isForeground() override;
  void minimizeToTray() override;
  void requestQuit() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void applyPendingRequests() override;
  void shutdown() override;

 private:
  static X11WindowShell& of(GLFWwindow* window) {
    return *static_cast<X11WindowShell*>(glfwGetWindowUserPointer(window));
  }
  static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
  static void onIconify(GLFWwindow* window, int iconified);

  bool insideDragStrip() const;
  void startWindowMove();
  void releaseButtonForGlfw(int x, int y);
  void restoreFromTray();
  void activate();

  GLFWwindow* const window_;
  Display* const display_;
  const ::Window xWindow_;
  const ::Window root_;
  const Atom netActiveWindow_;
  const Atom netWmMoveResize_;
  std::vector<IconImage> icons_;
  int savedX_ = 0;
  int savedY_ = 0;
  bool undoIconify_ = false;
  // Written by the tray thread, read by the GUI thread; declared before the
  // tray so that they outlive its thread.
  std::atomic<bool> restoreRequested_{false};
  std::atomic<bool> quitRequested_{false};
  std::unique_ptr<X11TrayIcon> tray_;
};

X11WindowShell::X11WindowShell(GLFWwindow* window, std::vector<IconImage> icons)
    : window_(window),
      display_(glfwGetX11Display()),
      xWindow_(glfwGetX11Window(window)),
      root_(DefaultRootWindow(glfwGetX11Display())),
      netActiveWindow_(XInternAtom(display_, "_NET_ACTIVE_WINDOW", False)),
      netWmMoveResize_(XInternAtom(display_, "_NET_WM_MOVERESIZE", False)),
      icons_(std::move(icons)) {
  glfwSetWindowUserPointer(window_, this);
  glfwSetMouseButtonCallback(window_, onMouseButton);
  glfwSetWindowIconifyCallback(window_, onIconify);
  setWindowIcon();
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
  if (!glfwGetWindowAttrib(window_, GLFW_VISIBLE)) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool foreground = false;
  if (XGetWindowProperty(display_, root_, netActiveWindow_, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &remaining, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    foreground = *reinterpret_cast<const ::Window*>(data) == xWindow_;
  if (data) XFree(data);
  return foreground;
}

void X11WindowShell::minimizeToTray() {
  glfwGetWindowPos(window_, &savedX_, &savedY_);
  glfwHideWindow(window_);
  if (!tray_) {
    tray_ = std::make_unique<X11TrayIcon>(DisplayString(display_), icons_,
                                          X11TrayIcon::Actions{[this] {
                                                                 restoreRequested_.store(true);
                                                                 glfwPostEmptyEvent();
                                                               },
                                                               [this] {
                                                                 quitRequested_.store(true);
                                                                 glfwPostEmptyEvent();
                                                               }});
  }
  tray_->show();
}

void X11WindowShell::applyPendingRequests() {
  if (restoreRequested_.exchange(false)) restoreFromTray();
  if (quitRequested_.exchange(false)) requestQuit();
  if (undoIconify_) {
    undoIconify_ = false;
    glfwRestoreWindow(window_);
  }
}

void X11WindowShell::shutdown() {
  tray_.reset();
  glfwSetWindowIconifyCallback(window_, nullptr);
  glfwSetMouseButtonCallback(window_, nullptr);
  glfwSetWindowUserPointer(window_, nullptr);
}

void X11WindowShell::onMouseButton(GLFWwindow* window, int button, int action, int) {
  X11WindowShell& shell = of(window);
  if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS && shell.insideDragStrip())
    shell.startWindowMove();
}

// Only the panel's button leads to the tray; a window-manager iconify is undone
// after the event pump.
void X11WindowShell::onIconify(GLFWwindow* window, int iconified) {
  if (iconified) of(window).undoIconify_ = true;
}

bool X11WindowShell::insideDragStrip() const {
  double x = 0, y = 0;
  int width = 0, height = 0;
  glfwGetCursorPos(window_, &x, &y);
  glfwGetWindowSize(window_, &width, &height);
  const int clientX = int(std::floor(x)), clientY = int(std::floor(y));
  return clientY < kDragStripHeight && clientX < width - kDragStripRightMargin;
}

// Hands the move to the window manager, as a title bar would.
void X11WindowShell::startWindowMove() {
  ::Window rootReturn = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int buttons = 0;
  XQueryPointer(display_, xWindow_, &rootReturn, &child, &rootX, &rootY, &x, &y, &buttons);
  // The manager cannot grab the pointer while our implicit grab holds it.
  XUngrabPointer(display_, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xWindow_;
  event.xclient.message_type = netWmMoveResize_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = rootX;
  event.xclient.data.l[1] = rootY;
  event.xclient.data.l[2] = kNetWmMoveResizeMove;
  event.xclient.data.l[3] = Button1;
  event.xclient.data.l[4] = kSourceApplication;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  releaseButtonForGlfw(x, y);
  XFlush(display_);
}

// The release that ends the move goes to the window manager, never to us; without
// it GLFW (and so Dear ImGui) would think the button stays down and swallow the
// next click.
void X11WindowShell::releaseButtonForGlfw(int x, int y) {
  XEvent release{};
  release.xbutton.type = ButtonRelease;
  release.xbutton.display = display_;
  release.xbutton.window = xWindow_;
  release.xbutton.root = root_;
  release.xbutton.time = CurrentTime;
  release.xbutton.x = x;
  release.xbutton.y = y;
  release.xbutton.state = Button1Mask;
  release.xbutton.button = Button1;
  release.xbutton.same_screen = True;
  XSendEvent(display_, xWindow_, False, ButtonReleaseMask, &release);
}

void X11WindowShell::restoreFromTray() {
  glfwShowWindow(window_);
  // A withdrawn window comes back wherever the window manager places new ones.
  glfwSetWindowPos(window_, savedX_, savedY_);
  activate();
}

// The tray click is the user's own action, so ask for focus as a pager would;
// an application's request may be refused as focus stealing.
void X11WindowShell::activate() {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xWindow_;
  event.xclient.message_type = netActiveWindow_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = kSourcePager;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

}  // namespace

std::unique_ptr<WindowShell> attachWindowShell(GLFWwindow* window, std::vector<IconImage> icons) {
  return std::make_unique<X11WindowShell>(window, std::move(icons));
}

}  // namespace norvex
