#pragma once

// Whether a system tray host has taken the tray selection of DISPLAY's
// default screen: only then does the program dock its icon on minimise.

namespace norvex::e2e {

bool trayHostPresent();

}  // namespace norvex::e2e
