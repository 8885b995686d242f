// The program on a Linux desktop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/run_norvex.h"
#include "platform/x11/x11_platform.h"

namespace {

constexpr int kExitNoDesktop = 2;

}  // namespace

int main() {
  // A vanished X or sound server must show as an error on the socket, not as
  // a silent SIGPIPE death: the lost-connection handler has something to say.
  std::signal(SIGPIPE, SIG_IGN);
  // Mesa, under the window's OpenGL, would keep a shader cache in the home
  // folder; the program writes no file.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  std::string whyNot;
  std::unique_ptr<norvex::Platform> platform = norvex::createX11Platform(whyNot);
  if (!platform) {
    std::fprintf(stderr, "norvex: %s\n", whyNot.c_str());
    return kExitNoDesktop;
  }
  // Never destroyed: the workers, which are never stopped, use it until the process ends.
  return norvex::runNorvex(*platform.release());
}
