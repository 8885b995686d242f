#pragma once

#include "platform/platform.h"

namespace norvex {

// The process's Win32 backend; created on first use and never destroyed.
Platform& win32Platform();

// Shows a fatal message in a message box and returns once it is dismissed:
// a GUI program has no console to read it on.
void showFatalMessage(const char* message);

}  // namespace norvex
