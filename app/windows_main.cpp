// The program on a Windows desktop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/command_line.h"
#include "app/run_norvex.h"
#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/win32/win32_platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  norvex::setFatalMessageSink(norvex::showFatalMessage);
  const norvex::CommandLine commandLine = norvex::parseCommandLine(norvex::commandLineArguments());
  if (const std::optional<int> exitCode =
          norvex::answerCommandLine(commandLine, norvex::showInformation))
    return *exitCode;
  return norvex::runNorvex(norvex::win32Platform());
}
