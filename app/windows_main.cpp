// The program on a Windows desktop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/run_norvex.h"
#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/win32/win32_desktop.h"
#include "ui/main_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  norvex::setFatalMessageSink(norvex::showFatalMessage);
  const norvex::CommandLine commandLine = norvex::parseCommandLine(norvex::commandLineArguments());
  if (const std::optional<int> exitCode =
          norvex::answerCommandLine(commandLine, norvex::showInformation))
    return *exitCode;
  std::string whyNot;
  std::unique_ptr<norvex::Desktop> desktop = norvex::createWin32Desktop(whyNot);
  if (!desktop) {
    norvex::report(norvex::Severity::fatal, "%s", whyNot.c_str());
    return norvex::kExitNoDesktop;
  }
  // Never destroyed: the workers, which are never stopped, use it until the process ends.
  return norvex::runNorvex(*desktop.release(), norvex::clickerState, norvex::runMainWindow);
}
