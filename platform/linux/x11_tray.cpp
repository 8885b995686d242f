#include "platform/linux/x11_tray.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/diagnostics.h"
#include "platform/linux/x11_tray_menu.h"

namespace norvex::x11 {
namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr int kMinimumIconSize = 22;
// A tray may make the slot as big as it likes; the picture stops growing here,
// centred in the slot. Its cost grows with the square of the side, and X
// coordinates wrap above 32767.
constexpr int kMaximumDrawnIconSize = 256;
// A tray that has just taken the selection may not embed yet and drops the
// request: it is asked again, a few times, until the icon is embedded.
constexpr int kDockRetryMs = 500;
constexpr int kDockRetries = 10;

std::string traySelectionName(int screen) {
  return "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
}

// Everything the tray thread does on its own X connection.
class TraySession {
 public:
  TraySession(Display* display, const std::vector<IconImage>& icons, TrayThread& tray);
  ~TraySession();

  void syncWithWanted();
  void handleEvent(const XEvent& event);
  // How long the thread may wait before retryDock; -1 when nothing waits on it.
  int dockRetryWaitMs() const;
  void retryDock();

 private:
  void dock();
  void undock();
  void forgetManager();
  void giveUpIcon();
  ::Window createIconWindow();
  void sendDockRequest();
  void drawIcon();
  void handleIconButton(const XButtonEvent& event);

  unsigned long pixelFor(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

  Display* const display_;
  const std::vector<IconImage>& icons_;
  TrayThread& tray_;
  const int screen_;
  const ::Window root_;
  Atom traySelection_, trayOpcode_, managerAtom_, xembedInfo_, netWmName_, utf8String_;
  GC gc_;
  X11TrayMenu menu_;

  ::Window manager_ = None;
  ::Window icon_ = None;
  bool embedded_ = false;
  int dockRetriesLeft_ = 0;
  int iconWidth_ = kMinimumIconSize;
  int iconHeight_ = kMinimumIconSize;
};

TraySession::TraySession(Display* display, const std::vector<IconImage>& icons, TrayThread& tray)
    : display_(display),
      icons_(icons),
      tray_(tray),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, DefaultScreen(display))),
      gc_(XCreateGC(display, root_, 0, nullptr)),
      menu_(display, tray.actions().exit) {
  const std::string selection = traySelectionName(screen_);
  const std::vector<Atom> atoms =
      internAtoms(display_, {selection.c_str(), "_NET_SYSTEM_TRAY_OPCODE", "MANAGER",
                             "_XEMBED_INFO", "_NET_WM_NAME", "UTF8_STRING"});
  traySelection_ = atoms[0];
  trayOpcode_ = atoms[1];
  managerAtom_ = atoms[2];
  xembedInfo_ = atoms[3];
  netWmName_ = atoms[4];
  utf8String_ = atoms[5];
  // A tray that starts later announces itself with a MANAGER message on the root.
  XSelectInput(display_, root_, StructureNotifyMask);
}

TraySession::~TraySession() {
  menu_.close();
  undock();
  XFreeGC(display_, gc_);
  XSync(display_, False);
}

void TraySession::syncWithWanted() {
  const bool wanted = tray_.wanted();
  if (wanted && icon_ == None) dock();
  if (!wanted && icon_ != None) {
    menu_.close();
    undock();
  }
}

void TraySession::dock() {
  if (manager_ == None) {
    manager_ = XGetSelectionOwner(display_, traySelection_);
    if (manager_ == None) {
      giveUpIcon();
      return;
    }
    XSelectInput(display_, manager_, StructureNotifyMask);
  }
  icon_ = createIconWindow();
  embedded_ = false;
  dockRetriesLeft_ = kDockRetries;
  sendDockRequest();
  XFlush(display_);
}

int TraySession::dockRetryWaitMs() const {
  return icon_ != None && !embedded_ && dockRetriesLeft_ > 0 ? kDockRetryMs : -1;
}

void TraySession::retryDock() {
  if (dockRetryWaitMs() < 0) return;
  --dockRetriesLeft_;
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

// An icon with no tray to sit in would leave the window hidden for good.
void TraySession::giveUpIcon() {
  tray_.iconLost();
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
  sendClientMessage(display_, manager_, NoEventMask, manager_, trayOpcode_,
                    {CurrentTime, kSystemTrayRequestDock, long(icon_), 0, 0});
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

// Pixels at least half opaque are drawn over the tray's own background; core X
// has no alpha, and reading the background back could fail while unmapped.
void TraySession::drawIcon() {
  const int side = std::clamp(std::min(iconWidth_, iconHeight_), 1, kMaximumDrawnIconSize);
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
    menu_.open(event.x_root, event.y_root);
  } else if (event.type == ButtonRelease && event.button == Button1) {
    menu_.close();
    undock();
    tray_.iconClicked();
  }
}

void TraySession::handleEvent(const XEvent& event) {
  if (menu_.handleEvent(event)) return;
  const ::Window window = event.xany.window;
  const bool trayStarted = event.type == ClientMessage && window == root_ &&
                           event.xclient.message_type == managerAtom_ &&
                           Atom(event.xclient.data.l[1]) == traySelection_;
  const bool trayGone =
      event.type == DestroyNotify && event.xdestroywindow.window == manager_ && manager_ != None;
  if (trayStarted || trayGone) {
    // Dock at the new tray, or give the window back.
    menu_.close();
    forgetManager();
    syncWithWanted();
    return;
  }
  if (icon_ == None || window != icon_) return;
  switch (event.type) {
    case ReparentNotify:
      embedded_ = event.xreparent.parent != root_;
      break;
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

}  // namespace

bool trayHostPresent(Display* display) {
  const std::string selection = traySelectionName(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
}

X11TrayIcon::X11TrayIcon(Display* guiDisplay, std::vector<IconImage> icons, TrayActions actions,
                         Platform& platform)
    : guiDisplay_(guiDisplay),
      displayName_(DisplayString(guiDisplay)),
      icons_(std::move(icons)),
      thread_(ThreadRole::trayIcon, std::move(actions), platform,
              [this] { runXEmbedTrayThread(); }) {}

void X11TrayIcon::runXEmbedTrayThread() {
  const DisplayPtr display(XOpenDisplay(displayName_.c_str()));
  if (!display)
    report(Severity::warning, "the tray icon cannot reach the X display; the window stays");
  else if (!runTraySession(display.get()))
    report(Severity::warning,
           "the tray icon stopped: waiting for its events failed: %s; the window stays",
           std::strerror(errno));
}

// False if waiting for events failed, which would otherwise turn the loop into a spin.
bool X11TrayIcon::runTraySession(Display* display) {
  TraySession session(display, icons_, thread_);
  const WakeFd& wake = thread_.wake();
  while (!thread_.stopping()) {
    session.syncWithWanted();
    while (!thread_.stopping() && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      session.handleEvent(event);
    }
    if (thread_.stopping()) break;
    const WakeFd::Woken woken = wake.waitFor(ConnectionNumber(display), session.dockRetryWaitMs());
    if (woken == WakeFd::Woken::failed) return false;
    if (woken == WakeFd::Woken::timedOut) session.retryDock();
    wake.clear();
  }
  return true;
}

}  // namespace norvex::x11
