// The trace behind ClickWaitTrace::record: a ring that the click thread fills
// without locks or allocation (a few stores per wait). A reader copies a record
// and then checks that the writer has not begun to overwrite it (a seqlock per lap).
#include "engine/clicker/click_trace.h"

#include <chrono>

namespace norvex {

static_assert((kClickTraceCapacity & (kClickTraceCapacity - 1)) == 0, "a power of two");

// Relaxed atomics: a reader racing the writer gets a torn record it then
// discards, never undefined behaviour.
struct ClickWaitTrace::Slot {
  std::atomic<std::int64_t> startNs{0};
  std::atomic<std::int32_t> requestedMs{0};
  std::atomic<std::uint8_t> kind{0};
};

ClickWaitTrace::ClickWaitTrace() : slots_(std::make_unique<Slot[]>(kClickTraceCapacity)) {}

ClickWaitTrace::~ClickWaitTrace() = default;

ClickWaitTrace::Slot& ClickWaitTrace::slotFor(std::uint64_t index) const {
  return slots_[index & (kClickTraceCapacity - 1)];
}

void ClickWaitTrace::record(ClickWait kind, std::int32_t requestedMs) {
  const std::uint64_t index = written_.load(std::memory_order_relaxed);
  started_.store(index + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  Slot& slot = slotFor(index);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  slot.startNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                     std::memory_order_relaxed);
  slot.requestedMs.store(requestedMs, std::memory_order_relaxed);
  slot.kind.store(static_cast<std::uint8_t>(kind), std::memory_order_relaxed);
  written_.store(index + 1, std::memory_order_release);
}

std::uint64_t ClickWaitTrace::count() const {
  return written_.load(std::memory_order_acquire);
}

bool ClickWaitTrace::read(std::uint64_t index, ClickWaitRecord& record) const {
  const std::uint64_t before = count();
  if (index >= before || before - index > kClickTraceCapacity) return false;
  const Slot& slot = slotFor(index);
  record.startNs = slot.startNs.load(std::memory_order_relaxed);
  record.requestedMs = slot.requestedMs.load(std::memory_order_relaxed);
  record.kind = static_cast<ClickWait>(slot.kind.load(std::memory_order_relaxed));
  // Had any load above seen a later lap, this load sees that lap's start.
  std::atomic_thread_fence(std::memory_order_acquire);
  return started_.load(std::memory_order_relaxed) - index <= kClickTraceCapacity;
}

std::vector<ClickWaitRecord> ClickWaitTrace::since(std::uint64_t first) const {
  std::vector<ClickWaitRecord> waits;
  const std::uint64_t last = count();
  for (std::uint64_t index = first; index < last; ++index) {
    ClickWaitRecord record;
    if (read(index, record)) waits.push_back(record);
  }
  return waits;
}

}  // namespace norvex
