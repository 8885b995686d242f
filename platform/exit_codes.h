#pragma once

// The program's exit codes, one meaning each (the README lists them).

namespace norvex {

enum ExitCode : int {
  kExitOk = 0,
  // The connection to the X server broke while running.
  kExitLostDisplay = 1,
  // No desktop to run on: no DISPLAY, no X server, or no XInput 2.2.
  kExitNoDesktop = 2,
  // The desktop-wide keyboard hook cannot be installed, so nothing can start the program.
  kExitKeyboardUnwatchable = 3,
  // The window or its OpenGL context cannot be made.
  kExitNoWindow = 4,
  // A button or keyboard hook failed after it had started.
  kExitWatchFailed = 5,
  // Another copy of the program is already running for this user.
  kExitAlreadyRunning = 6,
  // The command line holds something the program does not know.
  kExitUsage = 64,
};

}  // namespace norvex
