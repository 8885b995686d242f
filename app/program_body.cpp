#include "app/program_body.h"

#include <utility>

#include "app/command_line.h"
#include "app/program.h"
#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "ui/main_window.h"

namespace norvex {

int runProgram(const std::vector<std::string>& arguments, const ProgramHost& host) {
  const CommandLine commandLine = parseCommandLine(arguments);
  if (const std::optional<int> exitCode = answerCommandLine(commandLine, host.show))
    return *exitCode;
  std::string whyNot;
  std::optional<Desktop> desktop = host.connectDesktop(whyNot);
  if (!desktop) {
    report(Severity::fatal, "%s", whyNot.c_str());
    return kExitNoDesktop;
  }
  Program program(std::move(*desktop), openPanelWindow);
  return program.run();
}

}  // namespace norvex
