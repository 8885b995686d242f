#pragma once

// Benchmark-only record of the waits the click thread asks for; empty in the
// normal build.

#include <cstdint>

namespace norvex {

enum class ClickWait { gap, hold, pendingRelease, blockhit };

#ifdef NORVEX_BENCH_TRACE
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
#else
inline void traceClickWait(ClickWait, std::int32_t) {}
#endif

}  // namespace norvex
