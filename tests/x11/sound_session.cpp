// norvex's workers as they run once the panel has turned "Play Sound" on, for
// the tests that watch a whole session reach the sound server. SIGTERM ends
// it as it ends the program.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "engine/start_workers.h"
#include "engine/state/clicker_state.h"
#include "platform/linux/x11_desktop.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::string whyNot;
  std::optional<norvex::Desktop> desktop = norvex::connectX11Desktop(whyNot);
  if (!desktop) {
    std::fprintf(stderr, "x11_sound_session: %s\n", whyNot.c_str());
    return 2;
  }
  norvex::ClickerState state;
  norvex::ClickWaitTrace trace;
  state.playSound = true;
  // Without a window there is nothing to close: the workers run until a signal.
  std::thread listener([&desktop, &state] {
    while (desktop->requests->waitForRequest() != norvex::DesktopRequest::end) {
    }
    state.endRequested = true;
  });
  {
    norvex::Workers workers(state, trace, *desktop->platform);
    workers.waitForStartGate();
    listener.join();
  }
  return 0;
}
