/*
 * Reports whether any client owns the system tray selection of DISPLAY's default screen, opening
 * one X connection per call.
 */
#include "tests/gui/e2e/tray_selection.h"

#include <X11/Xlib.h>

#include <string>

namespace norvex::test {

bool trayHostPresent() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // Screen 0 gives _NET_SYSTEM_TRAY_S0.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned;
}

}  // namespace norvex::test
