// The program on a Linux desktop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_norvex.h"
#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/x11/x11_desktop.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  const norvex::CommandLine commandLine =
      norvex::parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  const auto printToStdout = [](const char* text) { std::fputs(text, stdout); };
  if (const std::optional<int> exitCode = norvex::answerCommandLine(commandLine, printToStdout))
    return *exitCode;
  // A vanished X or sound server must show as an error on the socket, not as
  // a silent SIGPIPE death: the lost-connection handler has something to say.
  std::signal(SIGPIPE, SIG_IGN);
  // Mesa, under the window's OpenGL, would keep a shader cache in the home
  // folder; the program writes no file.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  std::string whyNot;
  std::unique_ptr<norvex::Desktop> desktop = norvex::createX11Desktop(whyNot);
  if (!desktop) {
    norvex::report(norvex::Severity::fatal, "%s", whyNot.c_str());
    return norvex::kExitNoDesktop;
  }
  // Never destroyed: the workers, which are never stopped, use it until the process ends.
  return norvex::runNorvex(*desktop.release(), norvex::clickerState, norvex::runMainWindow);
}
