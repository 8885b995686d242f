#pragma once

// The XEmbed tray of the test desktop (trayer), as a user sees it: whether a
// host holds the tray selection, norvex's icon in it, and its menu.

#include <optional>
#include <string>

#include "tests/support/screenshot.h"

namespace norvex::test {

// Whether a system tray host has taken the tray selection of DISPLAY's
// default screen: only then does the program dock its icon on minimise.
bool trayHostPresent();

// The tray icon: the dark square with green in the light tray.
std::optional<Rect> trayIcon(const Screenshot& shot, const std::optional<Rect>& trayArea);

// The panel's minimise button; the icon once the panel has gone into the tray.
std::optional<Rect> minimiseIntoTray(const std::string& window, const Rect& rect,
                                     const std::optional<Rect>& trayArea,
                                     const std::string& picturePath);

// A right click on the icon; the menu once it shows.
std::optional<Rect> openTrayMenu(const Rect& icon);

}  // namespace norvex::test
