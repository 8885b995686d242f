#pragma once

// The tray icon's popup menu: one item, "Exit", in a window of its own that
// holds the pointer and keyboard while it is open.

#include <X11/Xlib.h>

#include <functional>

namespace norvex::x11 {

class X11TrayMenu {
 public:
  // chooseExit, kept by reference, is called when the item is chosen.
  X11TrayMenu(Display* display, const std::function<void()>& chooseExit);
  ~X11TrayMenu();
  X11TrayMenu(const X11TrayMenu&) = delete;
  X11TrayMenu& operator=(const X11TrayMenu&) = delete;

  // Opens it at the pointer, closing one already open.
  void open(int rootX, int rootY);
  void close();
  // True when the event was the menu's, now handled.
  bool handleEvent(const XEvent& event);

 private:
  struct Colors {
    unsigned long background, highlight, border, text;
  };

  void draw();
  bool inside(int x, int y) const;
  unsigned long namedColor(const char* rgb) const;

  Display* const display_;
  const std::function<void()>& chooseExit_;
  const int screen_;
  const ::Window root_;
  GC gc_;
  XFontStruct* font_;
  Colors colors_;

  ::Window window_ = None;
  int width_ = 0;
  int height_ = 0;
  bool hot_ = false;
  bool armed_ = false;
};

}  // namespace norvex::x11
