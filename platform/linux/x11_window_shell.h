#pragma once

// The window's native side on X11.

#include <memory>

#include "platform/platform.h"
#include "platform/window_shell.h"

namespace norvex::x11 {

// The platform answers which window is in front.
std::unique_ptr<WindowShellMaker> makeWindowShellMaker(Platform& platform);

}  // namespace norvex::x11
