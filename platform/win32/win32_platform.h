#pragma once

#include "platform/platform.h"

namespace norvex {

// The process's Win32 backend; created on first use and never destroyed.
Platform& win32Platform();

}  // namespace norvex
