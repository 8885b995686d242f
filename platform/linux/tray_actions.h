#pragma once

// What a tray icon asks of the window, whichever tray holds it.

#include <functional>

namespace norvex::x11 {

// Called on the tray's own thread; they must only hand the request over.
struct TrayActions {
  std::function<void()> restore;   // the icon was clicked (the icon is already gone)
  std::function<void()> exit;      // "Exit" chosen from the menu
  std::function<void()> trayLost;  // the tray went away, or was gone, while the icon was wanted
};

}  // namespace norvex::x11
