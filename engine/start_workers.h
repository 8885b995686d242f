#pragma once

#include <optional>
#include <thread>

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

inline constexpr std::int32_t kStartGatePollMs = 200;
inline constexpr std::int32_t kClickThreadStartPollMs = 10;

struct Workers {
  std::thread keyboardHookThread;
  std::thread inputPollThread;
  std::thread clickThread;

  Workers() = default;
  Workers(Workers&&) = default;
  Workers& operator=(Workers&&) = default;
  // The workers are never stopped or joined: they end with the process.
  ~Workers() { detachAll(); }
  void detachAll();
};

// Starts the two input workers, waits for the first Insert key-down, then
// starts the click worker and waits for its first poll pass. Empty when the
// keyboard cannot be watched (the started workers are then detached).
std::optional<Workers> startWorkers(ClickerState& state, Platform& platform);

}  // namespace norvex
