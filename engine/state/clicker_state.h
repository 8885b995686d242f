#pragma once

// The one record through which the GUI thread and the three workers talk.
// Every field is an atomic used with relaxed loads and stores: each is read
// whole at its moment of use and no reader relies on ordering between fields.
// Everything here is trivially destructible, so static teardown at exit takes
// nothing away from workers that are still running.

#include <atomic>
#include <cstdint>
#include <span>

#include "engine/state/click_delay_table.h"
#include "platform/platform.h"

namespace norvex {

template <typename T>
class Shared {
 public:
  constexpr Shared(T initial) noexcept : value_(initial) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }
  operator T() const noexcept { return load(); }
  Shared& operator=(T value) noexcept {
    store(value);
    return *this;
  }

 private:
  std::atomic<T> value_;
};

struct ClickerState {
  // Control flags (keyboard hook)
  Shared<bool> insertPressed{false};
  Shared<bool> clickerEnabled{false};
  Shared<std::uint32_t> toggleKeyScanCode{34};  // the G position
  Shared<bool> capturingToggleKey{false};
  Shared<bool> inventoryOpen{false};
  Shared<bool> keyboardHookFailed{false};

  // Settings (panel)
  Shared<bool> blockhit{false};
  Shared<std::int32_t> blockhitChance{25};
  Shared<bool> holdRightClick{true};
  Shared<bool> playSound{false};
  Shared<bool> jitterSimulation{false};
  Shared<std::int32_t> jitterStrength{5};
  Shared<bool> onlyMinecraft{true};
  Shared<bool> workInInventory{true};
  Shared<std::int32_t> upScaleFactor{0};

  // Physical buttons (poll thread, latches also cleared by the click thread)
  Shared<bool> leftButtonDown{false};
  Shared<bool> rightButtonDown{false};
  Shared<bool> leftPressPending{false};
  Shared<bool> leftReleased{true};
  Shared<bool> rightPressPending{false};
  Shared<bool> rightReleased{true};
  // Set when the poll thread started the click sound for the current press.
  Shared<bool> clickSoundStarted{false};

  // Windows
  Shared<WindowHandle> foregroundWindow{WindowHandle::none};
  Shared<WindowHandle> minecraftWindow{WindowHandle::none};
  Shared<WindowHandle> lunarClientWindow{WindowHandle::none};
  Shared<WindowHandle> ownWindow{WindowHandle::none};

  std::span<const ClickDelay> clickDelays{clickDelayTable};
};

// The process-wide instance.
extern constinit ClickerState clickerState;

}  // namespace norvex
