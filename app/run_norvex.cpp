#include "app/run_norvex.h"

#include <optional>

#include "engine/start_workers.h"
#include "platform/diagnostics.h"
#include "platform/exit_codes.h"

namespace norvex {

void answerLaterCopy(ClickerState& state) {
  state.insertPressed = true;
}

int runNorvex(Desktop& desktop, ClickerState& state, const MainWindowRun& runMainWindow) {
  // Two copies would both answer the toggle key and double every click. The
  // running copy shows its panel instead, which is all the user sees: a
  // message box on top of it would only be in the way.
  if (desktop.claimSingleInstance([&state] { answerLaterCopy(state); }) ==
      InstanceClaim::alreadyRunning) {
    report(Severity::warning, "Norvex is already running");
    return kExitAlreadyRunning;
  }
  // The keyboard hook has already said why it cannot watch the keyboard.
  std::optional<Workers> workers = startWorkers(state, desktop.platform());
  if (!workers) return kExitKeyboardUnwatchable;
  const int exitCode = runMainWindow(state, desktop);
  // Nothing tells the workers to stop; everything they read outlives main.
  workers->detachAll();
  return exitCode;
}

}  // namespace norvex
