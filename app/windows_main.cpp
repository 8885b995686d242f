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
  switch (commandLine.action) {
    case norvex::CommandLineAction::showHelp:
      norvex::showInformation(norvex::helpText().c_str());
      return norvex::kExitOk;
    case norvex::CommandLineAction::showVersion:
      norvex::showInformation(norvex::versionText().c_str());
      return norvex::kExitOk;
    case norvex::CommandLineAction::usageError:
      norvex::report(norvex::Severity::fatal, "%s", norvex::usageErrorText(commandLine).c_str());
      return norvex::kExitUsage;
    case norvex::CommandLineAction::run:
      break;
  }
  return norvex::runNorvex(norvex::win32Platform());
}
