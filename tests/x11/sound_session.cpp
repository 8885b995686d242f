// norvex's workers as they run once the panel has turned "Play Sound" on, for
// the tests that watch a whole session reach the sound server.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/start_workers.h"
#include "engine/state/clicker_state.h"
#include "platform/x11/x11_desktop.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::string whyNot;
  std::unique_ptr<norvex::Desktop> x11 = norvex::createX11Desktop(whyNot);
  if (!x11) {
    std::fprintf(stderr, "x11_sound_session: %s\n", whyNot.c_str());
    return 2;
  }
  norvex::clickerState.playSound = true;
  norvex::Platform& desktop = x11.release()->platform();
  std::optional<norvex::Workers> workers = norvex::startWorkers(norvex::clickerState, desktop);
  if (!workers) return 2;
  // Without a window there is nothing to close: the workers run until killed.
  for (;;) desktop.sleepMs(60'000);
}
