#pragma once

// The one record through which the GUI thread and the three workers talk.
// Every field is an atomic used with relaxed loads and stores: each is read
// whole at its moment of use and no reader relies on ordering between fields.
// The program's owner makes one and hands it to each worker; it outlives them.

#include <atomic>
#include <cstdint>
#include <span>

#include "engine/state/click_delay_table.h"
#include "engine/state/settings.h"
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
  // Written by the keyboard hook
  Shared<bool> insertPressed{false};
  Shared<bool> clickerEnabled{false};
  Shared<std::uint32_t> toggleKeyScanCode{kDefaults.toggleKeyScanCode};
  Shared<bool> inventoryOpen{false};
  Shared<bool> keyboardHookFailed{false};

  // Written by the panel (GUI thread); the hook clears capturingToggleKey
  // once it has taken the key.
  Shared<bool> capturingToggleKey{false};
  Shared<bool> blockhit{kDefaults.blockhit};
  Shared<std::int32_t> blockhitChance{kDefaults.blockhitChance};
  Shared<bool> holdRightClick{kDefaults.holdRightClick};
  Shared<bool> playSound{kDefaults.playSound};
  Shared<bool> jitterSimulation{kDefaults.jitterSimulation};
  Shared<std::int32_t> jitterStrength{kDefaults.jitterStrength};
  Shared<bool> onlyMinecraft{kDefaults.onlyMinecraft};
  Shared<bool> workInInventory{kDefaults.workInInventory};
  Shared<std::int32_t> upScaleFactor{kDefaults.upScaleFactor};
  Shared<WindowHandle> ownWindow{WindowHandle::none};

  // Written by the poll thread; the click thread clears leftPressPending and
  // rightPressPending when it answers a press. The release latches are the
  // poll thread's alone.
  Shared<bool> leftButtonDown{false};
  Shared<bool> rightButtonDown{false};
  Shared<bool> leftPressPending{false};
  Shared<bool> leftReleased{true};
  Shared<bool> rightPressPending{false};
  Shared<bool> rightReleased{true};
  // Set when the poll thread started the click sound for the current press.
  Shared<bool> clickSoundStarted{false};

  // Written by the click thread at each poll pass
  Shared<bool> burstRunning{false};
  Shared<WindowHandle> foregroundWindow{WindowHandle::none};
  Shared<WindowHandle> minecraftWindow{WindowHandle::none};
  Shared<WindowHandle> lunarClientWindow{WindowHandle::none};
  // Written by the click thread at each pass and message: whether the target
  // runs with more rights than Norvex, or refused the last message.
  Shared<bool> targetRefusesClicks{false};

  // Written by the program's owner: the program is ending. Each worker
  // finishes the click in hand, if any, and returns.
  Shared<bool> endRequested{false};

  // Constant data; tests may point it at a shorter table before any worker starts.
  std::span<const ClickDelay> clickDelays{clickDelayTable};
};

}  // namespace norvex
