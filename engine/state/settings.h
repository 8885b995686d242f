#pragma once

// The user settings' ranges and start values: the panel's sliders offer these
// ranges and the click thread clamps to them.

#include <algorithm>
#include <cstdint>

namespace norvex {

struct SettingRange {
  std::int32_t min;
  std::int32_t max;
  constexpr std::int32_t clamp(std::int32_t value) const { return std::clamp(value, min, max); }
};

inline constexpr SettingRange kUpScaleFactorRange{0, 15};
inline constexpr SettingRange kBlockhitChanceRange{10, 100};
inline constexpr SettingRange kJitterStrengthRange{1, 20};

struct SettingDefaults {
  bool blockhit = false;
  std::int32_t blockhitChance = 25;
  bool holdRightClick = true;
  bool playSound = false;
  bool jitterSimulation = false;
  std::int32_t jitterStrength = 5;
  bool onlyMinecraft = true;
  bool workInInventory = true;
  std::int32_t upScaleFactor = 0;
  std::uint32_t toggleKeyScanCode = 34;  // the G position
};

inline constexpr SettingDefaults kDefaults{};

}  // namespace norvex
