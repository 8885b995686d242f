#pragma once

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

// A bound, not a pace: a backend that watches the buttons ends the wait at
// each change, and one that cannot samples every kButtonSampleMs. The bound
// only limits how long a change the backend failed to announce could go
// unseen; at 250 ms an idle program wakes for it four times a second.
inline constexpr std::int32_t kButtonWaitMaxMs = 250;

// Whether a press edge was sampled as it happened, or found already down by a
// poll thread that had been resting; the latter starts no sound, as a press
// made while no edge could matter never does.
enum class PressSeen { atOnce, late };

// One sample of both buttons: publishes their state, raises and drops the
// press latches at edges, and starts or stops the click sound at left edges.
void runPollCycle(ClickerState& state, Platform& platform, PressSeen seen = PressSeen::atOnce);

// Thread body: one poll cycle whenever a button may have changed, until
// endRequested is set and the thread woken. Over a backend that samples, it rests on its doorbell
// while no edge can matter; the click thread and the toggle key ring it.
void runInputPollThread(ClickerState& state, Platform& platform);

}  // namespace norvex
