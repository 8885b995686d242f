#include "platform/linux/x11_keys.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <array>
#include <string_view>
#include <utility>

namespace norvex::x11 {
namespace {

// Up to here evdev numbers the keys as set 1 does.
constexpr std::uint32_t kLastSharedCode = KEY_F12;

// Keys whose set-1 code carries the E0 prefix, which the engine's events leave out.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 22> kExtendedKeys = {{
    {KEY_KPENTER, 0x1C},    {KEY_RIGHTCTRL, 0x1D}, {KEY_KPSLASH, 0x35}, {KEY_SYSRQ, 0x37},
    {KEY_RIGHTALT, 0x38},   {KEY_HOME, 0x47},      {KEY_UP, 0x48},      {KEY_PAGEUP, 0x49},
    {KEY_LEFT, 0x4B},       {KEY_RIGHT, 0x4D},     {KEY_END, 0x4F},     {KEY_DOWN, 0x50},
    {KEY_PAGEDOWN, 0x51},   {KEY_INSERT, 0x52},    {KEY_DELETE, 0x53},  {KEY_MUTE, 0x20},
    {KEY_VOLUMEDOWN, 0x2E}, {KEY_VOLUMEUP, 0x30},  {KEY_PAUSE, 0x45},   {KEY_LEFTMETA, 0x5B},
    {KEY_RIGHTMETA, 0x5C},  {KEY_COMPOSE, 0x5D},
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

// Keysyms of a US keyboard and a few of other layouts, with the codes Windows gives their keys.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 71> kNamedKeys = {{
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_KP_Begin, 0x0C},
    {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},
    {XK_space, 0x20},
    {XK_Prior, 0x21},
    {XK_KP_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_KP_Next, 0x22},
    {XK_End, 0x23},
    {XK_KP_End, 0x23},
    {XK_Home, 0x24},
    {XK_KP_Home, 0x24},
    {XK_Left, 0x25},
    {XK_KP_Left, 0x25},
    {XK_Up, 0x26},
    {XK_KP_Up, 0x26},
    {XK_Right, 0x27},
    {XK_KP_Right, 0x27},
    {XK_Down, 0x28},
    {XK_KP_Down, 0x28},
    {XK_Print, 0x2C},
    {XK_Insert, 0x2D},
    {XK_KP_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XK_KP_Delete, 0x2E},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XK_Shift_L, 0xA0},
    {XK_Shift_R, 0xA1},
    {XK_Control_L, 0xA2},
    {XK_Control_R, 0xA3},
    {XK_Alt_L, 0xA4},
    {XK_Meta_L, 0xA4},
    {XK_Alt_R, 0xA5},
    {XK_Meta_R, 0xA5},
    {XK_ISO_Level3_Shift, 0xA5},
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_plus, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_numbersign, 0xBF},
    {XK_grave, 0xC0},
    {XK_odiaeresis, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_ssharp, 0xDB},
    {XK_backslash, 0xDC},
    {XK_dead_circumflex, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_dead_acute, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_adiaeresis, 0xDE},
    {XK_udiaeresis, 0xBA},
    {XK_less, 0xE2},
}};

// The letter and digit keys row by row, as a US keyboard labels them; each
// label is also the key's virtual-key code.
struct KeyRow {
  std::uint32_t firstEvdevCode;
  std::string_view labels;
};
constexpr std::array<KeyRow, 4> kLetterAndDigitRows = {{
    {KEY_1, "1234567890"},
    {KEY_Q, "QWERTYUIOP"},
    {KEY_A, "ASDFGHJKL"},
    {KEY_Z, "ZXCVBNM"},
}};

constexpr std::uint32_t kVkF10 = 0x79;

std::uint32_t letterOrDigitAt(std::uint32_t evdevCode) {
  for (const KeyRow& row : kLetterAndDigitRows)
    if (evdevCode >= row.firstEvdevCode && evdevCode - row.firstEvdevCode < row.labels.size())
      return static_cast<unsigned char>(row.labels[evdevCode - row.firstEvdevCode]);
  return 0;
}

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

}  // namespace

std::uint32_t virtualKeyFromKeysym(std::uint32_t keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return 'A' + (keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return keysym;
  if (keysym >= XK_0 && keysym <= XK_9) return keysym;
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return 0x60 + (keysym - XK_KP_0);
  if (keysym >= XK_F1 && keysym <= XK_F24) return 0x70 + (keysym - XK_F1);
  return lookUp(kNamedKeys, keysym);
}

std::uint32_t virtualKeyOfKey(std::uint32_t keysym, std::uint32_t evdevCode) {
  if (const std::uint32_t virtualKey = virtualKeyFromKeysym(keysym)) return virtualKey;
  return letterOrDigitAt(evdevCode);
}

bool isSystemKey(std::uint32_t virtualKey, bool altDown, bool ctrlDown) {
  return (altDown && !ctrlDown) || virtualKey == kVkF10;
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

bool isCtrlKeysym(std::uint32_t keysym) {
  return keysym == XK_Control_L || keysym == XK_Control_R;
}

}  // namespace norvex::x11
