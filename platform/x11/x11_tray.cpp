#include "platform/x11/x11_tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace norvex {
namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr int kMinimumIconSize = 22;
constexpr const char* kExitLabel = "Exit";

struct MenuColors {
  unsigned long background, highlight, border, text;
};

// Everything the tray thread does on its own X connection.
class TraySession {
 public:
  TraySession(Display* display, const std::vector<IconImage>& icons,
              const X11TrayIcon::Actions& actions, std::atomic<bool>& wanted);
  ~TraySession();

  void syncWithWanted();
  void handleEvent(const XEvent& event);

 private:
  void dock();
  void undock();
  void forgetManager();
  ::Window createIconWindow();
  void sendDockRequest();
  void drawIcon();
  void handleIconButton(const XButtonEvent& event);

  void openMenu(int rootX, int rootY);
  void closeMenu();
  void drawMenu();
  bool insideMenu(int x, int y) const;
  void handleMenuEvent(const XEvent& event);

  unsigned long pixelFor(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
  unsigned long namedColor(const char* rgb) const;

  Display* const display_;
  const std::vector<IconImage>& icons_;
  const X11TrayIcon::Actions& actions_;
  std::atomic<bool>& wanted_;
  const int screen_;
  const ::Window root_;
  Atom traySelection_, trayOpcode_, managerAtom_, xembedInfo_, netWmName_, utf8String_;
  GC gc_;
  XFontStruct* font_;
  MenuColors menuColors_;

  ::Window manager_ = None;
  ::Window icon_ = None;
  int iconWidth_ = kMinimumIconSize;
  int iconHeight_ = kMinimumIconSize;

  ::Window menu_ = None;
  int menuWidth_ = 0;
  int menuHeight_ = 0;
  bool menuHot_ = false;
  bool menuArmed_ = false;
};

TraySession::TraySession(Display* display, const std::vector<IconImage>& icons,
                         const X11TrayIcon::Actions& actions, std::atomic<bool>& wanted)
    : display_(display),
      icons_(icons),
      actions_(actions),
      wanted_(wanted),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, DefaultScreen(display))) {
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
  traySelection_ = XInternAtom(display_, selection.c_str(), False);
  trayOpcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
  managerAtom_ = XInternAtom(display_, "MANAGER", False);
  xembedInfo_ = XInternAtom(display_, "_XEMBED_INFO", False);
  netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
  utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
  gc_ = XCreateGC(display_, root_, 0, nullptr);
  font_ = XLoadQueryFont(display_, "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1");
  if (!font_) font_ = XLoadQueryFont(display_, "fixed");
  if (font_) XSetFont(display_, gc_, font_->fid);
  menuColors_ = {namedColor("#1f1f1f"), namedColor("#383838"), namedColor("#4a4a4a"),
                 namedColor("#ffffff")};
  // A tray that starts later announces itself with a MANAGER message on the root.
  XSelectInput(display_, root_, StructureNotifyMask);
}

TraySession::~TraySession() {
  closeMenu();
  undock();
  if (font_) XFreeFont(display_, font_);
  XFreeGC(display_, gc_);
  XSync(display_, False);
}

void TraySession::syncWithWanted() {
  const bool wanted = wanted_.load();
  if (wanted && icon_ == None) dock();
  if (!wanted && icon_ != None) {
    closeMenu();
    undock();
  }
}

void TraySession::dock() {
  if (manager_ == None) {
    manager_ = XGetSelectionOwner(display_, traySelection_);
    if (manager_ == None) return;  // no tray yet
    XSelectInput(display_, manager_, StructureNotifyMask);
  }
  icon_ = createIconWindow();
  sendDockRequest();
  XFlush(display_);
}

void TraySession::undock() {
  if (icon_ == None) return;
  // Destroying the embedded window is how a client leaves the tray.
  XDestroyWindow(display_, icon_);
  icon_ = None;
  XFlush(display_);
}

void TraySession::forgetManager() {
  manager_ = None;
  // The dead tray's save-set put our window back on the root: take it away.
  undock();
}

::Window TraySession::createIconWindow() {
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = ParentRelative;
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
  const ::Window window =
      XCreateWindow(display_, root_, 0, 0, kMinimumIconSize, kMinimumIconSize, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
  iconWidth_ = iconHeight_ = kMinimumIconSize;

  const long xembedInfo[2] = {0, kXembedMapped};
  XChangeProperty(display_, window, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(xembedInfo), 2);
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize;
  hints->min_width = hints->min_height = kMinimumIconSize;
  XSetWMNormalHints(display_, window, hints);
  XFree(hints);
  XClassHint classHint{const_cast<char*>("norvex-tray"), const_cast<char*>("Norvex")};
  XSetClassHint(display_, window, &classHint);
  const char* name = "Norvex tray icon";
  XStoreName(display_, window, name);
  XChangeProperty(display_, window, netWmName_, utf8String_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name), int(std::strlen(name)));
  return window;
}

void TraySession::sendDockRequest() {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = manager_;
  event.xclient.message_type = trayOpcode_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = kSystemTrayRequestDock;
  event.xclient.data.l[2] = long(icon_);
  XSendEvent(display_, manager_, False, NoEventMask, &event);
}

unsigned long TraySession::pixelFor(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  // Assumes a true-colour visual, which every current X server offers by default.
  const Visual* visual = DefaultVisual(display_, screen_);
  auto place = [](unsigned long mask, std::uint8_t value) {
    if (mask == 0) return 0ul;
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    return ((value * maximum + 127) / 255) << shift;
  };
  return place(visual->red_mask, r) | place(visual->green_mask, g) | place(visual->blue_mask, b);
}

unsigned long TraySession::namedColor(const char* rgb) const {
  XColor color{};
  const Colormap colormap = DefaultColormap(display_, screen_);
  if (XParseColor(display_, colormap, rgb, &color) && XAllocColor(display_, colormap, &color))
    return color.pixel;
  return WhitePixel(display_, screen_);
}

// Pixels at least half opaque are drawn over the tray's own background; core X
// has no alpha, and reading the background back could fail while unmapped.
void TraySession::drawIcon() {
  const int side = std::max(1, std::min(iconWidth_, iconHeight_));
  const std::vector<std::uint8_t> rgba = iconAtSize(icons_, side);
  const int depth = DefaultDepth(display_, screen_);
  XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), unsigned(depth), ZPixmap,
                               0, nullptr, unsigned(side), unsigned(side), 32, 0);
  if (!image) return;
  image->data = static_cast<char*>(std::calloc(std::size_t(image->bytes_per_line), side));
  std::vector<XPoint> opaque;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t(y) * side + x) * 4];
      XPutPixel(image, x, y, pixelFor(p[0], p[1], p[2]));
      if (p[3] >= 128) opaque.push_back({short(x), short(y)});
    }
  }
  const Pixmap colors =
      XCreatePixmap(display_, icon_, unsigned(side), unsigned(side), unsigned(depth));
  const Pixmap mask = XCreatePixmap(display_, icon_, unsigned(side), unsigned(side), 1);
  const GC maskGc = XCreateGC(display_, mask, 0, nullptr);
  XSetForeground(display_, maskGc, 0);
  XFillRectangle(display_, mask, maskGc, 0, 0, unsigned(side), unsigned(side));
  XSetForeground(display_, maskGc, 1);
  XDrawPoints(display_, mask, maskGc, opaque.data(), int(opaque.size()), CoordModeOrigin);
  XPutImage(display_, colors, gc_, image, 0, 0, 0, 0, unsigned(side), unsigned(side));

  const int left = (iconWidth_ - side) / 2, top = (iconHeight_ - side) / 2;
  XClearWindow(display_, icon_);
  XSetClipMask(display_, gc_, mask);
  XSetClipOrigin(display_, gc_, left, top);
  XCopyArea(display_, colors, icon_, gc_, 0, 0, unsigned(side), unsigned(side), left, top);
  XSetClipMask(display_, gc_, None);

  XFreeGC(display_, maskGc);
  XFreePixmap(display_, mask);
  XFreePixmap(display_, colors);
  XDestroyImage(image);
  XFlush(display_);
}

void TraySession::handleIconButton(const XButtonEvent& event) {
  if (event.type == ButtonPress && event.button == Button3) {
    openMenu(event.x_root, event.y_root);
  } else if (event.type == ButtonRelease && event.button == Button1) {
    closeMenu();
    wanted_.store(false);
    undock();
    actions_.restore();
  }
}

void TraySession::openMenu(int rootX, int rootY) {
  closeMenu();
  const int textWidth = font_ ? XTextWidth(font_, kExitLabel, int(std::strlen(kExitLabel))) : 24;
  const int textHeight = font_ ? font_->ascent + font_->descent : 13;
  menuWidth_ = std::max(96, textWidth + 32);
  menuHeight_ = textHeight + 12;
  // Left-aligned at the pointer, flipped where the screen ends (the tray is often in a corner).
  const int screenWidth = DisplayWidth(display_, screen_);
  const int screenHeight = DisplayHeight(display_, screen_);
  int x = rootX, y = rootY;
  if (x + menuWidth_ + 2 > screenWidth) x = rootX - menuWidth_ - 2;
  if (y + menuHeight_ + 2 > screenHeight) y = rootY - menuHeight_ - 2;
  x = std::max(0, x);
  y = std::max(0, y);

  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = menuColors_.background;
  attributes.border_pixel = menuColors_.border;
  attributes.save_under = True;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          KeyPressMask | LeaveWindowMask;
  menu_ = XCreateWindow(
      display_, root_, x, y, unsigned(menuWidth_), unsigned(menuHeight_), 1, CopyFromParent,
      InputOutput, CopyFromParent,
      CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWSaveUnder | CWEventMask, &attributes);
  XClassHint classHint{const_cast<char*>("norvex-menu"), const_cast<char*>("Norvex")};
  XSetClassHint(display_, menu_, &classHint);
  XStoreName(display_, menu_, "Norvex menu");
  XMapRaised(display_, menu_);
  XSync(display_, False);
  menuHot_ = false;
  menuArmed_ = false;
  // Like any popup menu: a click anywhere else, or Escape, closes it. Without the
  // grabs (someone else holds them) the menu still works by clicks on itself.
  XGrabPointer(display_, menu_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(display_, menu_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(display_);
}

void TraySession::closeMenu() {
  if (menu_ == None) return;
  XUngrabPointer(display_, CurrentTime);
  XUngrabKeyboard(display_, CurrentTime);
  XDestroyWindow(display_, menu_);
  menu_ = None;
  XFlush(display_);
}

void TraySession::drawMenu() {
  XSetForeground(display_, gc_, menuHot_ ? menuColors_.highlight : menuColors_.background);
  XFillRectangle(display_, menu_, gc_, 0, 0, unsigned(menuWidth_), unsigned(menuHeight_));
  XSetForeground(display_, gc_, menuColors_.text);
  const int ascent = font_ ? font_->ascent : 10, descent = font_ ? font_->descent : 3;
  const int baseline = (menuHeight_ + ascent - descent) / 2;
  XDrawString(display_, menu_, gc_, 16, baseline, kExitLabel, int(std::strlen(kExitLabel)));
  XFlush(display_);
}

bool TraySession::insideMenu(int x, int y) const {
  return x >= 0 && y >= 0 && x < menuWidth_ && y < menuHeight_;
}

// The item is chosen by a press and a release on it, so the release of the
// right click that opened the menu does not choose it.
void TraySession::handleMenuEvent(const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) drawMenu();
      break;
    case MotionNotify: {
      const bool hot = insideMenu(event.xmotion.x, event.xmotion.y);
      if (hot != menuHot_) {
        menuHot_ = hot;
        drawMenu();
      }
      break;
    }
    case LeaveNotify:
      if (menuHot_) {
        menuHot_ = false;
        drawMenu();
      }
      break;
    case ButtonPress:
      if (insideMenu(event.xbutton.x, event.xbutton.y))
        menuArmed_ = true;
      else
        closeMenu();
      break;
    case ButtonRelease:
      if (menuArmed_ && insideMenu(event.xbutton.x, event.xbutton.y)) {
        closeMenu();
        actions_.exit();
      }
      menuArmed_ = false;
      break;
    case KeyPress:
      if (XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0) == XK_Escape) closeMenu();
      break;
  }
}

void TraySession::handleEvent(const XEvent& event) {
  const ::Window window = event.xany.window;
  if (menu_ != None && window == menu_) {
    handleMenuEvent(event);
    return;
  }
  if (event.type == ClientMessage && window == root_ &&
      event.xclient.message_type == managerAtom_ &&
      Atom(event.xclient.data.l[1]) == traySelection_) {
    // A (new) tray took over: dock there.
    closeMenu();
    forgetManager();
    syncWithWanted();
    return;
  }
  if (event.type == DestroyNotify && event.xdestroywindow.window == manager_ && manager_ != None) {
    closeMenu();
    forgetManager();
    syncWithWanted();
    return;
  }
  if (icon_ == None || window != icon_) return;
  switch (event.type) {
    case ConfigureNotify:
      iconWidth_ = event.xconfigure.width;
      iconHeight_ = event.xconfigure.height;
      break;
    case Expose:
      if (event.xexpose.count == 0) drawIcon();
      break;
    case ButtonPress:
    case ButtonRelease:
      handleIconButton(event.xbutton);
      break;
  }
}

void waitForInput(int xConnection, int wakeRead) {
  pollfd fds[2] = {{xConnection, POLLIN, 0}, {wakeRead, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
}

void drainPipe(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

X11TrayIcon::X11TrayIcon(std::string displayName, std::vector<IconImage> icons, Actions actions)
    : displayName_(std::move(displayName)), icons_(std::move(icons)), actions_(std::move(actions)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
  thread_ = std::thread([this] { run(); });
}

X11TrayIcon::~X11TrayIcon() {
  stopping_.store(true);
  wake();
  thread_.join();
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

void X11TrayIcon::show() {
  wanted_.store(true);
  wake();
}

void X11TrayIcon::hide() {
  wanted_.store(false);
  wake();
}

void X11TrayIcon::wake() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
}

void X11TrayIcon::run() {
  Display* display = XOpenDisplay(displayName_.c_str());
  if (!display || wakeRead_ < 0) {
    std::fprintf(stderr, "norvex: the tray icon cannot reach the X display; the window stays\n");
    if (display) XCloseDisplay(display);
    // Never leave the window hidden with no way back.
    while (!stopping_.load()) {
      if (wanted_.exchange(false)) actions_.restore();
      if (wakeRead_ < 0) return;
      waitForInput(wakeRead_, wakeRead_);
      drainPipe(wakeRead_);
    }
    return;
  }
  {
    TraySession session(display, icons_, actions_, wanted_);
    while (!stopping_.load()) {
      session.syncWithWanted();
      while (!stopping_.load() && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        session.handleEvent(event);
      }
      if (stopping_.load()) break;
      waitForInput(ConnectionNumber(display), wakeRead_);
      drainPipe(wakeRead_);
    }
  }
  XCloseDisplay(display);
}

}  // namespace norvex
