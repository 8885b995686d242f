// The program on a Windows desktop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/run_norvex.h"
#include "platform/diagnostics.h"
#include "platform/win32/win32_platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  norvex::setFatalMessageSink(norvex::showFatalMessage);
  return norvex::runNorvex(norvex::win32Platform());
}
