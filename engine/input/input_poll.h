#pragma once

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

inline constexpr std::int32_t kButtonPollMs = 1;

// One sample of both buttons: publishes their state, raises and drops the
// press latches at edges, and starts or stops the click sound at left edges.
void runPollCycle(ClickerState& state, Platform& platform);

// Thread body: one poll cycle per millisecond, for the life of the process.
void runInputPollThread(ClickerState& state, Platform& platform);

}  // namespace norvex
