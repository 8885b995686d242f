#pragma once

// The window's native side on Windows, made by the desktop (win32_desktop.cpp).
// Its icons come from the program's icon group resource.

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/window_shell.h"

struct GLFWwindow;

namespace norvex::win32 {

// The platform answers which window is in front.
std::unique_ptr<WindowShell> attachWindowShell(GLFWwindow* window, Platform& platform,
                                               std::string& whyNot);

}  // namespace norvex::win32
