#pragma once

// How X names keys, in the terms of the engine's key events: Windows
// virtual-key codes from keysyms, PC set-1 scan codes from evdev codes
// (an X keycode less 8). Pure tables, no X connection.

#include <cstdint>

namespace norvex::x11 {

inline constexpr std::uint32_t kFirstEvdevKeycode = 8;

// 0 when the keysym has no virtual-key code here.
std::uint32_t virtualKeyFromKeysym(std::uint32_t keysym);

// Set-1 scan code without the E0 prefix; 0 for keys that have none.
std::uint32_t scanCodeFromEvdev(std::uint32_t evdevCode);

// The key at a scan code whose extended bit is clear; 0 when there is none.
std::uint32_t evdevFromScanCode(std::uint32_t scanCode);

// Keypad keys whose meaning follows Num Lock (KP_0 ... KP_9, KP_Decimal, KP_Separator).
bool isKeypadNumberKeysym(std::uint32_t keysym);

bool isAltKeysym(std::uint32_t keysym);

}  // namespace norvex::x11
