// The Windows entry point.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/run_norvex.h"
#include "platform/win32/win32_platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const int exitCode = norvex::runNorvex(norvex::win32Platform());
  // A GUI program has no console to read a message on.
  if (exitCode == norvex::kExitKeyboardUnwatchable)
    MessageBoxA(nullptr, "Norvex cannot watch the keyboard, so it cannot be started.", "Norvex",
                MB_ICONERROR | MB_OK);
  return exitCode;
}
