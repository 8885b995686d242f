#pragma once

#include <optional>
#include <string>

#include "platform/desktop.h"

namespace norvex {

// The desktop of the X server named by DISPLAY, which must offer XInput 2.2,
// with every service in place. Empty, with a one-line reason naming what is
// missing, when it cannot be used. A connection to the X server that breaks
// later ends the process with a message (kExitLostDisplay). Call before any
// other thread starts: from then on SIGTERM and SIGINT reach the program as
// DesktopRequest::end.
std::optional<Desktop> connectX11Desktop(std::string& whyNot);

}  // namespace norvex
