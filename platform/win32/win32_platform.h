#pragma once

// The platform seam on Windows, made by the desktop (win32_desktop.cpp).

#include <memory>

#include "platform/platform.h"

namespace norvex::win32 {

std::unique_ptr<Platform> openPlatform();

}  // namespace norvex::win32
