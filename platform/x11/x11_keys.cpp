#include "platform/x11/x11_keys.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <array>
#include <utility>

namespace norvex::x11 {
namespace {

// Up to here evdev numbers the keys as set 1 does.
constexpr std::uint32_t kLastSharedCode = KEY_F12;

// Keys whose set-1 code carries the E0 prefix, which the engine's events leave out.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 22> kExtendedKeys = {{
    {KEY_KPENTER, 0x1C},  {KEY_RIGHTCTRL, 0x1D},  {KEY_KPSLASH, 0x35},  {KEY_SYSRQ, 0x37},
    {KEY_RIGHTALT, 0x38}, {KEY_HOME, 0x47},       {KEY_UP, 0x48},       {KEY_PAGEUP, 0x49},
    {KEY_LEFT, 0x4B},     {KEY_RIGHT, 0x4D},      {KEY_END, 0x4F},      {KEY_DOWN, 0x50},
    {KEY_PAGEDOWN, 0x51}, {KEY_INSERT, 0x52},     {KEY_DELETE, 0x53},   {KEY_MUTE, 0x20},
    {KEY_VOLUMEDOWN, 0x2E}, {KEY_VOLUMEUP, 0x30}, {KEY_PAUSE, 0x45},    {KEY_LEFTMETA, 0x5B},
    {KEY_RIGHTMETA, 0x5C}, {KEY_COMPOSE, 0x5D},
}};

// Plain set-1 keys past F12, numbered differently by evdev.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 21> kPlainKeysPastF12 = {{
    {KEY_RO, 0x73},       {KEY_HENKAN, 0x79},  {KEY_KATAKANAHIRAGANA, 0x70},
    {KEY_MUHENKAN, 0x7B}, {KEY_KPEQUAL, 0x59}, {KEY_YEN, 0x7D},
    {KEY_KPCOMMA, 0x7E},  {KEY_HANGEUL, 0x72}, {KEY_HANJA, 0x71},
    {KEY_F13, 0x64},      {KEY_F14, 0x65},     {KEY_F15, 0x66},
    {KEY_F16, 0x67},      {KEY_F17, 0x68},     {KEY_F18, 0x69},
    {KEY_F19, 0x6A},      {KEY_F20, 0x6B},     {KEY_F21, 0x6C},
    {KEY_F22, 0x6D},      {KEY_F23, 0x6E},     {KEY_F24, 0x76},
}};

template <std::size_t n>
std::uint32_t lookUp(const std::array<std::pair<std::uint32_t, std::uint32_t>, n>& table,
                     std::uint32_t key) {
  for (const auto& [from, to] : table)
    if (from == key) return to;
  return 0;
}

template <std::size_t n>
std::uint32_t lookUpReverse(const std::array<std::pair<std::uint32_t, std::uint32_t>, n>& table,
                            std::uint32_t value) {
  for (const auto& [from, to] : table)
    if (to == value) return from;
  return 0;
}

// Keysyms named as on a US keyboard, the way Windows assigns their codes.
std::uint32_t virtualKeyOfNamedKeysym(std::uint32_t keysym) {
  switch (keysym) {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 0x09;
    case XK_KP_Begin: return 0x0C;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior:
    case XK_KP_Prior: return 0x21;
    case XK_Next:
    case XK_KP_Next: return 0x22;
    case XK_End:
    case XK_KP_End: return 0x23;
    case XK_Home:
    case XK_KP_Home: return 0x24;
    case XK_Left:
    case XK_KP_Left: return 0x25;
    case XK_Up:
    case XK_KP_Up: return 0x26;
    case XK_Right:
    case XK_KP_Right: return 0x27;
    case XK_Down:
    case XK_KP_Down: return 0x28;
    case XK_Print: return 0x2C;
    case XK_Insert:
    case XK_KP_Insert: return 0x2D;
    case XK_Delete:
    case XK_KP_Delete: return 0x2E;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Separator: return 0x6C;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    case XK_Shift_L: return 0xA0;
    case XK_Shift_R: return 0xA1;
    case XK_Control_L: return 0xA2;
    case XK_Control_R: return 0xA3;
    case XK_Alt_L:
    case XK_Meta_L: return 0xA4;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return 0xA5;
    case XK_semicolon: return 0xBA;
    case XK_equal:
    case XK_plus: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash:
    case XK_numbersign: return 0xBF;
    case XK_grave:
    case XK_odiaeresis: return 0xC0;
    case XK_bracketleft:
    case XK_ssharp: return 0xDB;
    case XK_backslash:
    case XK_dead_circumflex: return 0xDC;
    case XK_bracketright:
    case XK_dead_acute: return 0xDD;
    case XK_apostrophe:
    case XK_adiaeresis: return 0xDE;
    case XK_udiaeresis: return 0xBA;
    case XK_less: return 0xE2;
    default: return 0;
  }
}

}  // namespace

std::uint32_t virtualKeyFromKeysym(std::uint32_t keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return 'A' + (keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return keysym;
  if (keysym >= XK_0 && keysym <= XK_9) return keysym;
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return 0x60 + (keysym - XK_KP_0);
  if (keysym >= XK_F1 && keysym <= XK_F24) return 0x70 + (keysym - XK_F1);
  return virtualKeyOfNamedKeysym(keysym);
}

std::uint32_t scanCodeFromEvdev(std::uint32_t evdevCode) {
  if (evdevCode >= 1 && evdevCode <= kLastSharedCode) return evdevCode;
  if (const std::uint32_t code = lookUp(kExtendedKeys, evdevCode)) return code;
  return lookUp(kPlainKeysPastF12, evdevCode);
}

std::uint32_t evdevFromScanCode(std::uint32_t scanCode) {
  if (scanCode >= 1 && scanCode <= kLastSharedCode) return scanCode;
  return lookUpReverse(kPlainKeysPastF12, scanCode);
}

bool isKeypadNumberKeysym(std::uint32_t keysym) {
  return (keysym >= XK_KP_0 && keysym <= XK_KP_9) || keysym == XK_KP_Decimal ||
         keysym == XK_KP_Separator;
}

bool isAltKeysym(std::uint32_t keysym) {
  return keysym == XK_Alt_L || keysym == XK_Alt_R || keysym == XK_Meta_L || keysym == XK_Meta_R;
}

}  // namespace norvex::x11
