/*
 * Looks at the XEmbed tray on DISPLAY through the selection's owner and through screenshots.
 * minimiseIntoTray clicks the panel's minimise button, waits for the window to stop being
 * viewable, then waits for a screenshot with the icon in the tray area; openTrayMenu right-clicks
 * that icon and waits for the menu window.
 */
#include "tests/support/xembed_tray.h"

#include <X11/Xlib.h>

#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/wait.h"

namespace norvex::test {

bool trayHostPresent() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // One selection per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  // A connection of its own per call, closed before returning.
  XCloseDisplay(display);
  return owned;
}

std::optional<Rect> trayIcon(const Screenshot& shot, const std::optional<Rect>& trayArea) {
  if (!trayArea) return std::nullopt;
  const auto icon = shot.boundsOf(*trayArea, isDark);
  // A dark box under 8 × 8 pixels is not taken as the icon, nor one without green in it.
  if (!icon || icon->width < 8 || icon->height < 8) return std::nullopt;
  if (shot.count(*icon, isGreen) == 0) return std::nullopt;
  return icon;
}

std::optional<Rect> minimiseIntoTray(const std::string& window, const Rect& rect,
                                     const std::optional<Rect>& trayArea,
                                     const std::string& picturePath) {
  click(centreOf(placedIn(kMinimizeButton, rect)));
  if (!waitUntil([&] { return !isViewable(window); })) return std::nullopt;
  std::optional<Rect> icon;
  waitForScreenshot(
      [&](const Screenshot& shot) { return (icon = trayIcon(shot, trayArea)).has_value(); },
      picturePath);
  return icon;
}

std::optional<Rect> openTrayMenu(const Rect& icon) {
  // Button 3, the right button in X.
  click(centreOf(icon), 3);
  std::optional<Rect> menu;
  waitUntil([&] {
    const auto menus = findWindows("^Norvex menu$", true);
    // The first matching window's rect; tried on each poll until one exists.
    if (!menus.empty()) menu = windowRect(menus.front());
    return menu.has_value();
  });
  return menu;
}

}  // namespace norvex::test
