#pragma once

// Benchmark-only record of the waits the click thread asks for; empty in the
// normal build.

#include <cstdint>

namespace norvex {

enum class ClickWait { gap, hold, pendingRelease, blockhit };

#ifdef NORVEX_BENCH_TRACE
void traceClickWait(ClickWait kind, std::int32_t requestedMs);
#else
inline void traceClickWait(ClickWait, std::int32_t) {}
#endif

}  // namespace norvex
