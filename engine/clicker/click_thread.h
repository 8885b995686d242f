#pragma once

#include <cstdint>

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

inline constexpr std::int32_t kClickPollIntervalMs = 50;
// The pass with the clicker off, which can start nothing.
inline constexpr std::int32_t kIdlePassIntervalMs = 250;
// How long a pass waits for the poll thread's answer once it has woken it.
inline constexpr std::int32_t kFreshSampleWaitMs = 5;
inline constexpr std::int32_t kInventoryRetestMs = 1;

// Thread body: a poll pass every 50 ms (250 ms while the clicker is off); while the button is held
// over an accepted window, bursts of clicks paced by the click delay table.
void runClickThread(ClickerState& state, Platform& platform);

}  // namespace norvex
