#pragma once

#include <memory>
#include <string>

#include "platform/desktop.h"

namespace norvex {

// The desktop of the X server named by DISPLAY, which must offer XInput 2.2.
// Empty, with a one-line reason naming what is missing, when it cannot be used.
// A connection to the X server that breaks later ends the process with a
// message (exit code kExitLostDisplay from platform/exit_codes.h).
std::unique_ptr<Desktop> createX11Desktop(std::string& whyNot);

}  // namespace norvex
