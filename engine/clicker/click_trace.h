#pragma once

// The record of one click thread's waits: each one it asks for, in order,
// with its kind and length, as the thread names them. Tests and benchmarks
// read it; the click thread writes it without locks or allocation. The
// engine's owner makes one per click thread.

#include <atomic>
#include <cstdint>
#include <memory>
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

struct ClickWaitRecord {
  ClickWait kind = ClickWait::gap;
  std::int32_t requestedMs = 0;
  std::int64_t startNs = 0;  // steady clock, when the wait was asked for
};

// The trace keeps the latest kClickTraceCapacity waits.
inline constexpr std::uint64_t kClickTraceCapacity = 1 << 14;

class ClickWaitTrace {
 public:
  ClickWaitTrace();
  ~ClickWaitTrace();
  ClickWaitTrace(const ClickWaitTrace&) = delete;
  ClickWaitTrace& operator=(const ClickWaitTrace&) = delete;

  // Called by the click thread only (one writer), right before each wait.
  void record(ClickWait kind, std::int32_t requestedMs);

  // Waits traced since the start.
  std::uint64_t count() const;
  // Copies wait number index (0-based, in trace order); false when it has not
  // been traced yet or has been overwritten since.
  bool read(std::uint64_t index, ClickWaitRecord& record) const;
  // The waits from number first on that are still kept, in order.
  std::vector<ClickWaitRecord> since(std::uint64_t first) const;

 private:
  struct Slot;
  Slot& slotFor(std::uint64_t index) const;

  // Allocated once, here: the writer never allocates.
  const std::unique_ptr<Slot[]> slots_;
  // started_ is bumped before a slot is written, written_ after.
  std::atomic<std::uint64_t> started_{0};
  std::atomic<std::uint64_t> written_{0};
};

}  // namespace norvex
