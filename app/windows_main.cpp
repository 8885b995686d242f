// The program on a Windows desktop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/program_body.h"
#include "platform/diagnostics.h"
#include "platform/win32/win32_desktop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  norvex::setFatalMessageSink(norvex::showFatalMessage);
  return norvex::runProgram(norvex::commandLineArguments(),
                            {norvex::showInformation, norvex::connectWin32Desktop});
}
