#pragma once

// The window's native side on Windows. Its icons come from the program's icon
// group resource.

#include <memory>

#include "platform/platform.h"
#include "platform/window_shell.h"

namespace norvex::win32 {

class Win32Platform;

// The platform answers which window is in front and hears the session's end.
std::unique_ptr<WindowShellMaker> makeWindowShellMaker(Win32Platform& platform);

}  // namespace norvex::win32
