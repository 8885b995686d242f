#include "app/norvex_main.h"

#include <cstdio>

#include "app/clicker_state.h"
#include "app/start_workers.h"

#ifdef NORVEX_WITH_GUI
#include "ui/main_window.h"
#endif

namespace norvex {

int runNorvex(Platform& platform) {
  std::optional<Workers> workers = startWorkers(clickerState, platform);
  if (!workers) {
    std::fprintf(stderr, "norvex: without the keyboard there is no way to start; exiting\n");
    return kExitKeyboardUnwatchable;
  }
#ifdef NORVEX_WITH_GUI
  const int exitCode = runMainWindow(clickerState, platform);
#else
  // Without a window there is nothing to close: the workers run until killed.
  for (;;) platform.sleepMs(60'000);
  const int exitCode = 0;
#endif
  // Nothing tells the workers to stop; everything they read outlives main.
  workers->detachAll();
  return exitCode;
}

}  // namespace norvex
