#pragma once

#include <cstdint>

#include "engine/clicker/click_trace.h"
#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

inline constexpr std::int32_t kClickPollIntervalMs = 50;
// The pass with the clicker off, which can start nothing: it keeps the
// published windows and the rights notice fresh; the toggle key rings for a
// pass at once.
inline constexpr std::int32_t kIdlePassIntervalMs = 1'000;
// With the window in front unchanged, the game windows are looked up every
// this many passes (a second).
inline constexpr int kPassesPerLookup = 20;
// How long a pass waits for the poll thread's answer once it has woken it.
inline constexpr std::int32_t kFreshSampleWaitMs = 5;
inline constexpr std::int32_t kInventoryRetestMs = 1;

// A wait drawn at random: below(spread) + base milliseconds.
struct WaitDraw {
  std::int32_t spread = 1;
  std::int32_t base = 0;
};
// Each gap and hold of the table is shortened by a trim drawn at an "Up Scale
// Factor" u.
constexpr WaitDraw gapTrim(std::int32_t u) {
  return {u + 18, 10 + u / 2};
}
constexpr WaitDraw holdTrim(std::int32_t u) {
  return {u + 14, 5 + u / 2};
}
// The rhythm's waits outside the table: before the release that answers the
// user's own press; in a blockhit, before releasing the user's own right
// press, and before each of its own right press and release.
inline constexpr WaitDraw kPendingReleaseWait{50, 30};
inline constexpr WaitDraw kBlockhitPendingReleaseWait{15, 10};
inline constexpr WaitDraw kBlockhitWait{70, 25};
// A value not longer than its trim is kept whole.
constexpr std::int32_t trimmedWaitMs(std::int32_t valueMs, std::int32_t trimMs) {
  return valueMs > trimMs ? valueMs - trimMs : valueMs;
}

// Thread body: a poll pass every 50 ms (a second while the clicker is off); while the button is
// held over an accepted window, bursts of clicks paced by the click delay table. Returns once
// endRequested is set, after the click in hand.
// Records each of its waits in trace.
void runClickThread(ClickerState& state, ClickWaitTrace& trace, Platform& platform);

}  // namespace norvex
