// The program on a Linux desktop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program_body.h"
#include "platform/linux/x11_desktop.h"

int main(int argc, char** argv) {
  // A vanished X or sound server must show as an error on the socket, not as
  // a silent SIGPIPE death: the lost-connection handler has something to say.
  std::signal(SIGPIPE, SIG_IGN);
  // Mesa, under the window's OpenGL, would keep a shader cache in the home
  // folder; the program writes no file.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  const auto printToStdout = [](const char* text) { std::fputs(text, stdout); };
  return norvex::runProgram(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                            {printToStdout, norvex::connectX11Desktop});
}
