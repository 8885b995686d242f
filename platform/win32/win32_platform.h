#pragma once

// The platform seam on Windows, made by the desktop (win32_desktop.cpp).

#include <memory>

#include "platform/platform.h"

namespace norvex::win32 {

std::unique_ptr<Platform> openPlatform();

// Before GLFW starts: until the click thread has made its first pass (ten
// seconds at most). Under Wine the two first uses of the window system must
// not overlap.
void waitForClickThreadFirstPass();

}  // namespace norvex::win32
