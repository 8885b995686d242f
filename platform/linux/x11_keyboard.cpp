// The keyboard hook and the names of keys.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <bitset>
#include <mutex>
#include <string>

#include "platform/linux/x11_keys.h"
#include "platform/linux/x11_platform.h"

namespace norvex::x11 {
namespace {

// Turns raw key codes into the engine's key events. Group, Shift and Num Lock
// come from XKB state events; Alt and Ctrl from the raw events themselves,
// because whether a key is a system key depends on the keys held as it goes
// down, Alt's own press included.
class KeyTranslator {
 public:
  explicit KeyTranslator(Display* display) : display_(display) {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkbEventBase_, &error, &major, &minor)) return;
    constexpr unsigned long kStateParts = XkbModifierStateMask | XkbGroupStateMask;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, kStateParts, kStateParts);
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
      group_ = state.group;
      modifiers_ = state.mods;
    }
    numLockMask_ = XkbKeysymToModifiers(display, XK_Num_Lock);
  }

  // True when the event was an XKB state change, now taken in.
  bool takeStateEvent(const XEvent& event) {
    if (xkbEventBase_ < 0 || event.type != xkbEventBase_) return false;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    if (xkb.any.xkb_type == XkbStateNotify) {
      group_ = xkb.state.group;
      modifiers_ = xkb.state.mods;
    }
    return true;
  }

  KeyEvent translate(unsigned keycode, bool down) {
    const KeySym plain = keysymAt(keycode, 0);
    if (isAltKeysym(plain)) altKeysDown_.set(keycode & 0xFF, down);
    if (isCtrlKeysym(plain)) ctrlKeysDown_.set(keycode & 0xFF, down);
    const std::uint32_t evdevCode = keycode > kFirstEvdevKeycode ? keycode - kFirstEvdevKeycode : 0;
    KeyEvent event;
    event.keyDown = down;
    event.virtualKey = virtualKeyOfKey(keysymForVirtualKey(keycode, plain), evdevCode);
    event.systemKey = isSystemKey(event.virtualKey, altKeysDown_.any(), ctrlKeysDown_.any());
    event.scanCode = evdevCode ? scanCodeFromEvdev(evdevCode) : 0;
    return event;
  }

 private:
  // Keys without a symbol in the active group fall back to the first group, as X does.
  KeySym keysymAt(unsigned keycode, int level) const {
    const auto code = static_cast<KeyCode>(keycode);
    const KeySym keysym = XkbKeycodeToKeysym(display_, code, group_, level);
    return keysym != NoSymbol || group_ == 0 ? keysym
                                             : XkbKeycodeToKeysym(display_, code, 0, level);
  }

  // Keypad keys mean their number only with Num Lock on and Shift up (Shift
  // inverts Num Lock on them), as Windows reports them.
  KeySym keysymForVirtualKey(unsigned keycode, KeySym plain) const {
    const KeySym shifted = keysymAt(keycode, 1);
    if (!isKeypadNumberKeysym(shifted)) return plain;
    const bool numLock = (modifiers_ & numLockMask_) != 0;
    const bool shift = (modifiers_ & ShiftMask) != 0;
    return numLock != shift ? shifted : plain;
  }

  Display* display_;
  int xkbEventBase_ = -1;
  int group_ = 0;
  unsigned modifiers_ = 0;
  unsigned numLockMask_ = 0;
  std::bitset<256> altKeysDown_;
  std::bitset<256> ctrlKeysDown_;
};

// The text of a key's symbol: the character it types when it types a visible
// one (letters of any script included), else X's name for the keysym.
std::string keysymText(KeySym keysym) {
  const std::uint32_t codePoint = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  const bool visible =
      codePoint > 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0);
  if (visible) {
    char utf8[8] = {};
    if (xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), utf8, sizeof utf8) > 0) return utf8;
  }
  const char* name = XKeysymToString(keysym);
  return name ? name : "";
}

}  // namespace

KeyboardHookEnd X11Platform::runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                             std::string& whyNot) {
  int opcode = 0;
  const DisplayPtr display = openXInputDisplay(opcode, whyNot);
  if (!display) return KeyboardHookEnd::cannotInstall;
  {
    std::lock_guard lock(keyboardHooksMutex_);
    ++keyboardHooks_;
  }
  KeyTranslator keys(display.get());
  selectXInputEvents(display.get(), {XI_RawKeyPress, XI_RawKeyRelease});
  XSync(display.get(), False);

  XEvent event;
  while (waitForKeyboardEvent(display.get(), event)) {
    if (keys.takeStateEvent(event)) continue;
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    const XIRawEvent* raw = rawEventOf(display.get(), event, opcode);
    if (!raw) continue;
    noteServerTime(raw->time);
    const KeyEvent key = keys.translate(raw->detail, raw->evtype == XI_RawKeyPress);
    XFreeEventData(display.get(), &event.xcookie);
    onKey(key);
  }
  // Notified under the lock: once it is released the destructor may go on.
  std::lock_guard lock(keyboardHooksMutex_);
  --keyboardHooks_;
  keyboardHookEnded_.notify_all();
  return KeyboardHookEnd::ended;
}

std::string X11Platform::keyName(std::uint32_t scanCode) {
  const std::uint32_t evdevCode = evdevFromScanCode(scanCode);
  if (evdevCode == 0) return {};
  std::lock_guard lock(requestsMutex_);
  Display* display = requests_.get();
  // A new layout is announced by events on this connection; taking them in
  // lets Xlib renew its copy of the keymap.
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
  XkbStateRec state{};
  const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  const KeySym keysym =
      XkbKeycodeToKeysym(display, static_cast<KeyCode>(evdevCode + kFirstEvdevKeycode), group, 0);
  return keysym == NoSymbol ? std::string() : keysymText(keysym);
}

}  // namespace norvex::x11
