// The trace behind traceClickWait: a ring in static storage that the click
// thread fills without locks or allocation (a few stores per wait). A reader copies a record and
// then checks that the writer has not begun to overwrite it (a seqlock per lap).
#include "engine/clicker/click_trace.h"

#include <atomic>
#include <chrono>

namespace norvex {
namespace {

static_assert((kClickTraceCapacity & (kClickTraceCapacity - 1)) == 0, "a power of two");

// Relaxed atomics: a reader racing the writer gets a torn record it then
// discards, never undefined behaviour.
struct Slot {
  std::atomic<std::int64_t> startNs{0};
  std::atomic<std::int32_t> requestedMs{0};
  std::atomic<std::uint8_t> kind{0};
};

constinit Slot slots[kClickTraceCapacity];
// started is bumped before a slot is written, written after.
constinit std::atomic<std::uint64_t> started{0};
constinit std::atomic<std::uint64_t> written{0};

Slot& slotFor(std::uint64_t index) {
  return slots[index & (kClickTraceCapacity - 1)];
}

}  // namespace

void traceClickWait(ClickWait kind, std::int32_t requestedMs) {
  const std::uint64_t index = written.load(std::memory_order_relaxed);
  started.store(index + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  Slot& slot = slotFor(index);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  slot.startNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                     std::memory_order_relaxed);
  slot.requestedMs.store(requestedMs, std::memory_order_relaxed);
  slot.kind.store(static_cast<std::uint8_t>(kind), std::memory_order_relaxed);
  written.store(index + 1, std::memory_order_release);
}

std::uint64_t clickWaitCount() {
  return written.load(std::memory_order_acquire);
}

bool readClickWait(std::uint64_t index, ClickWaitRecord& record) {
  const std::uint64_t before = clickWaitCount();
  if (index >= before || before - index > kClickTraceCapacity) return false;
  const Slot& slot = slotFor(index);
  record.startNs = slot.startNs.load(std::memory_order_relaxed);
  record.requestedMs = slot.requestedMs.load(std::memory_order_relaxed);
  record.kind = static_cast<ClickWait>(slot.kind.load(std::memory_order_relaxed));
  // Had any load above seen a later lap, this load sees that lap's start.
  std::atomic_thread_fence(std::memory_order_acquire);
  return started.load(std::memory_order_relaxed) - index <= kClickTraceCapacity;
}

std::vector<ClickWaitRecord> clickWaitsSince(std::uint64_t first) {
  std::vector<ClickWaitRecord> waits;
  const std::uint64_t last = clickWaitCount();
  for (std::uint64_t index = first; index < last; ++index) {
    ClickWaitRecord record;
    if (readClickWait(index, record)) waits.push_back(record);
  }
  return waits;
}

}  // namespace norvex
