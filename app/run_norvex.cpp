#include "app/run_norvex.h"

#include <cstdio>

#include "engine/state/clicker_state.h"
#include "engine/start_workers.h"

#include "ui/main_window.h"

namespace norvex {

int runNorvex(Platform& platform) {
  std::optional<Workers> workers = startWorkers(clickerState, platform);
  if (!workers) {
    std::fprintf(stderr, "norvex: without the keyboard there is no way to start; exiting\n");
    return kExitKeyboardUnwatchable;
  }
  const int exitCode = runMainWindow(clickerState, platform);
  // Nothing tells the workers to stop; everything they read outlives main.
  workers->detachAll();
  return exitCode;
}

}  // namespace norvex
