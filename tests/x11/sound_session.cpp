// norvex as it runs once the panel has turned "Play Sound" on, for the tests
// that watch a whole session reach the sound server.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "app/clicker_state.h"
#include "app/norvex_main.h"
#include "platform/x11/x11_platform.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::string whyNot;
  std::unique_ptr<norvex::Platform> platform = norvex::createX11Platform(whyNot);
  if (!platform) {
    std::fprintf(stderr, "x11_sound_session: %s\n", whyNot.c_str());
    return 2;
  }
  norvex::clickerState.playSound = true;
  return norvex::runNorvex(*platform.release());
}
