#pragma once

#include <cstdint>
#include <thread>

#include "engine/clicker/click_trace.h"
#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

enum class StartGate { opened, keyboardUnwatchable, endRequested };

// The engine's three workers, from their start to their join. Made, it runs
// the two input workers; the click worker starts once the start gate opens.
// Destroyed, it asks each worker to end (state.endRequested), wakes it and
// joins it, and leaves the click sound stopped.
class Workers {
 public:
  // The click worker records its waits in trace.
  Workers(ClickerState& state, ClickWaitTrace& trace, Platform& platform);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Waits for the first Insert key-down, then starts the click worker.
  // Returns early when the keyboard cannot be watched or the program is asked
  // to end. Whatever changes one of those rings Doorbell::startGate.
  StartGate waitForStartGate();

 private:
  ClickerState& state_;
  ClickWaitTrace& trace_;
  Platform& platform_;
  std::thread keyboardHookThread_;
  std::thread inputPollThread_;
  std::thread clickThread_;
};

}  // namespace norvex
