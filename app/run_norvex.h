#pragma once

#include "platform/platform.h"

namespace norvex {

// The program's life on its main thread, after the backend is up: workers,
// the start gate, then the window until it closes. Returns the exit code.
int runNorvex(Platform& platform);

}  // namespace norvex
