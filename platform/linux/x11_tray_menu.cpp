/*
 * Runs a one-item popup menu on an X connection. The constructor prepares a GC, a font and four
 * colours. open creates an override-redirect window at a root position and grabs the pointer and
 * keyboard. handleEvent must then be fed the owner's events to redraw, track hover, close or
 * choose. close undoes open and tolerates having no window, because open, the destructor, outside
 * presses, Escape and the choice all call it.
 */
#include "platform/linux/x11_tray_menu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace norvex::x11 {
namespace {

constexpr const char* kExitLabel = "Exit";

}  // namespace

X11TrayMenu::X11TrayMenu(Display* display, const std::function<void()>& chooseExit)
    : display_(display),
      chooseExit_(chooseExit),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, DefaultScreen(display))) {
  gc_ = XCreateGC(display_, root_, 0, nullptr);
  font_ = XLoadQueryFont(display_, "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1");
  // With neither font, font_ stays null and open and draw fall back to fixed size guesses.
  if (!font_) font_ = XLoadQueryFont(display_, "fixed");
  if (font_) XSetFont(display_, gc_, font_->fid);
  // The order follows Colors: background, highlight, border, text.
  colors_ = {namedColor("#1f1f1f"), namedColor("#383838"), namedColor("#4a4a4a"),
             namedColor("#ffffff")};
}

X11TrayMenu::~X11TrayMenu() {
  close();
  if (font_) XFreeFont(display_, font_);
  XFreeGC(display_, gc_);
}

unsigned long X11TrayMenu::namedColor(const char* rgb) const {
  XColor color{};
  const Colormap colormap = DefaultColormap(display_, screen_);
  if (XParseColor(display_, colormap, rgb, &color) && XAllocColor(display_, colormap, &color))
    return color.pixel;
  // A name that cannot be parsed or allocated becomes the screen's white pixel.
  return WhitePixel(display_, screen_);
}

void X11TrayMenu::open(int rootX, int rootY) {
  close();
  const int textWidth = font_ ? XTextWidth(font_, kExitLabel, int(std::strlen(kExitLabel))) : 24;
  const int textHeight = font_ ? font_->ascent + font_->descent : 13;
  // Example: a 28-px label gives 28+32=60, so the minimum of 96 wins; a 13-px font gives a height
  // of 25.
  width_ = std::max(96, textWidth + 32);
  height_ = textHeight + 12;
  // Left-aligned at the pointer, flipped where the screen ends (the tray is often in a corner).
  const int screenWidth = DisplayWidth(display_, screen_);
  const int screenHeight = DisplayHeight(display_, screen_);
  int x = rootX, y = rootY;
  // The +2 covers the 1-px border. Example: the pointer at x=1900 on a 1920-wide screen: 1900+96+2
  // > 1920, so x = 1900-98 = 1802 and the menu opens to the left of the pointer.
  if (x + width_ + 2 > screenWidth) x = rootX - width_ - 2;
  if (y + height_ + 2 > screenHeight) y = rootY - height_ - 2;
  // On a screen smaller than the menu, the flip could go negative; clamping keeps the corner on
  // the screen.
  x = std::max(0, x);
  y = std::max(0, y);

  XSetWindowAttributes attributes{};
  // Override-redirect keeps the window manager from placing or framing it.
  attributes.override_redirect = True;
  attributes.background_pixel = colors_.background;
  attributes.border_pixel = colors_.border;
  attributes.save_under = True;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          KeyPressMask | LeaveWindowMask;
  window_ = XCreateWindow(
      display_, root_, x, y, unsigned(width_), unsigned(height_), 1, CopyFromParent, InputOutput,
      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWSaveUnder | CWEventMask,
      &attributes);
  XClassHint classHint{const_cast<char*>("norvex-menu"), const_cast<char*>("Norvex")};
  XSetClassHint(display_, window_, &classHint);
  XStoreName(display_, window_, "Norvex menu");
  XMapRaised(display_, window_);
  // The window must be viewable before the grabs, or XGrabPointer fails.
  XSync(display_, False);
  // Hover and press states from an earlier opening must not carry over.
  hot_ = false;
  armed_ = false;
  // Like any popup menu: a click anywhere else, or Escape, closes it. Without the
  // grabs (someone else holds them) the menu still works by clicks on itself.
  XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(display_);
}

void X11TrayMenu::close() {
  // Makes close idempotent, so repeated callers are harmless.
  if (window_ == None) return;
  XUngrabPointer(display_, CurrentTime);
  XUngrabKeyboard(display_, CurrentTime);
  XDestroyWindow(display_, window_);
  window_ = None;
  XFlush(display_);
}

void X11TrayMenu::draw() {
  XSetForeground(display_, gc_, hot_ ? colors_.highlight : colors_.background);
  XFillRectangle(display_, window_, gc_, 0, 0, unsigned(width_), unsigned(height_));
  XSetForeground(display_, gc_, colors_.text);
  const int ascent = font_ ? font_->ascent : 10, descent = font_ ? font_->descent : 3;
  // Centres the text vertically. Example: height 25, ascent 10, descent 3 gives (25+10-3)/2 = 16.
  const int baseline = (height_ + ascent - descent) / 2;
  XDrawString(display_, window_, gc_, 16, baseline, kExitLabel, int(std::strlen(kExitLabel)));
  XFlush(display_);
}

bool X11TrayMenu::inside(int x, int y) const {
  return x >= 0 && y >= 0 && x < width_ && y < height_;
}

// The item is chosen by a press and a release on it, so the release of the
// right click that opened the menu does not choose it.
bool X11TrayMenu::handleEvent(const XEvent& event) {
  // Events for other windows, and every event once the menu is closed, are left to the caller.
  if (window_ == None || event.xany.window != window_) return false;
  switch (event.type) {
    case Expose:
      // Only the last Expose of a burst redraws, so the whole window is painted once.
      if (event.xexpose.count == 0) draw();
      break;
    case MotionNotify: {
      const bool hot = inside(event.xmotion.x, event.xmotion.y);
      if (hot != hot_) {
        hot_ = hot;
        draw();
      }
      break;
    }
    case LeaveNotify:
      if (hot_) {
        hot_ = false;
        draw();
      }
      break;
    case ButtonPress:
      if (inside(event.xbutton.x, event.xbutton.y))
        armed_ = true;
      else
        close();
      break;
    case ButtonRelease:
      // close runs before the callback, so the grabs are gone and window_ is None whatever
      // chooseExit_ does.
      if (armed_ && inside(event.xbutton.x, event.xbutton.y)) {
        close();
        chooseExit_();
      }
      // Every release disarms, so a press on the item only counts with its own release.
      armed_ = false;
      break;
    case KeyPress:
      // Index 0 is the unshifted keysym.
      if (XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0) == XK_Escape) close();
      break;
  }
  return true;
}

}  // namespace norvex::x11
