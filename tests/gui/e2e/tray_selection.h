#pragma once

// Whether a system tray host has taken the tray selection of DISPLAY's
// default screen: only then does the program dock its icon on minimise.

namespace norvex::test {

bool trayHostPresent();

}  // namespace norvex::test
