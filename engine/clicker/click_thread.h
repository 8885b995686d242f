#pragma once

#include <cstdint>

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

inline constexpr std::int32_t kClickPollIntervalMs = 50;
inline constexpr std::int32_t kInventoryRetestMs = 1;

// Thread body: a poll pass every 50 ms; while the button is held over an
// accepted window, bursts of clicks paced by the click delay table.
void runClickThread(ClickerState& state, Platform& platform);

}  // namespace norvex
