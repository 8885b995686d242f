#pragma once

// How X names keys, in the terms of the engine's key events: Windows
// virtual-key codes from keysyms, PC set-1 scan codes from evdev codes
// (an X keycode less 8). Pure tables, no X connection.

#include <cstdint>

namespace norvex::x11 {

inline constexpr std::uint32_t kFirstEvdevKeycode = 8;

// 0 when the keysym has no virtual-key code here.
std::uint32_t virtualKeyFromKeysym(std::uint32_t keysym);

// The code Windows gives the key at this evdev code with this symbol: the
// symbol's, or for a letter or digit key whose symbol has none (a letter of
// another script, say), the one of its place on a US keyboard, as Windows
// gives those keys whatever the layout; 0 when there is none.
std::uint32_t virtualKeyOfKey(std::uint32_t keysym, std::uint32_t evdevCode);

// As Windows decides: a key pressed or let go with Alt held and Ctrl not (Alt
// itself too) is a system key, and so is F10. AltGr is Ctrl+Alt to Windows.
bool isSystemKey(std::uint32_t virtualKey, bool altDown, bool ctrlDown);

// Set-1 scan code without the E0 prefix; 0 for keys that have none.
std::uint32_t scanCodeFromEvdev(std::uint32_t evdevCode);

// The key at a scan code whose extended bit is clear; 0 when there is none.
std::uint32_t evdevFromScanCode(std::uint32_t scanCode);

// Keypad keys whose meaning follows Num Lock (KP_0 ... KP_9, KP_Decimal, KP_Separator).
bool isKeypadNumberKeysym(std::uint32_t keysym);

bool isAltKeysym(std::uint32_t keysym);
bool isCtrlKeysym(std::uint32_t keysym);

}  // namespace norvex::x11
