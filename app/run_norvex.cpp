#include "app/run_norvex.h"

#include <optional>

#include "engine/start_workers.h"
#include "engine/state/clicker_state.h"
#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/single_instance.h"
#include "ui/main_window.h"

namespace norvex {

int runNorvex(Platform& platform) {
  // Two copies would both answer the toggle key and double every click.
  if (claimSingleInstance(platform) == InstanceClaim::alreadyRunning) {
    report(Severity::fatal, "Norvex is already running");
    return kExitAlreadyRunning;
  }
  // The keyboard hook has already said why it cannot watch the keyboard.
  std::optional<Workers> workers = startWorkers(clickerState, platform);
  if (!workers) return kExitKeyboardUnwatchable;
  const int exitCode = runMainWindow(clickerState, platform);
  // Nothing tells the workers to stop; everything they read outlives main.
  workers->detachAll();
  return exitCode;
}

}  // namespace norvex
