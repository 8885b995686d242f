#pragma once

// The one record of the click thread's waits: each one it asks for, in order,
// with its kind and length, as the thread names them. Tests and benchmarks
// read it; the click thread writes it without locks or allocation.

#include <cstdint>
#include <vector>

namespace norvex {

enum class ClickWait {
  pass,            // the scheduled wait before a poll pass, with the clicker on
  rest,            // the clicker off: until the doorbell, or a second
  freshSample,     // for the poll thread's fresh sample of the buttons
  inventory,       // before the inventory is tested again
  gap,             // before a press
  hold,            // before its release
  pendingRelease,  // before the release that answers the user's own press
  blockhit,        // before a right press or release
};

// Whether the wait ends in a mouse message: the burst's rhythm.
constexpr bool endsInMessage(ClickWait kind) {
  return kind == ClickWait::gap || kind == ClickWait::hold || kind == ClickWait::pendingRelease ||
         kind == ClickWait::blockhit;
}

// Called by the click thread only (one writer), right before each wait.
void traceClickWait(ClickWait kind, std::int32_t requestedMs);

struct ClickWaitRecord {
  ClickWait kind = ClickWait::gap;
  std::int32_t requestedMs = 0;
  std::int64_t startNs = 0;  // steady clock, when the wait was asked for
};

// Waits traced since the start; the trace keeps the latest kClickTraceCapacity.
inline constexpr std::uint64_t kClickTraceCapacity = 1 << 14;
std::uint64_t clickWaitCount();
// Copies wait number index (0-based, in trace order); false when it has not
// been traced yet or has been overwritten since.
bool readClickWait(std::uint64_t index, ClickWaitRecord& record);
// The waits from number first on that are still kept, in order.
std::vector<ClickWaitRecord> clickWaitsSince(std::uint64_t first);

}  // namespace norvex
