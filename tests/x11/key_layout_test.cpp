// Key events from the keyboard hook under layouts other than US: letter and
// digit keys keep the virtual-key code of their place when the active group
// has no Latin letter there, and Alt makes system keys as on Windows (Ctrl+Alt
// and AltGr do not, F10 does). Keys go in through XTEST by key code, as the
// physical keys would.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/XKBlib.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/x11/platform_fixture.h"

namespace norvex::test {
namespace {

// X key codes of a PC keyboard (evdev code + 8). xdotool takes a number of
// two digits as a key code, and presses it with the first group active.
constexpr const char* kKey2 = "11";
constexpr const char* kKey0 = "19";
constexpr const char* kKeyQ = "24";
constexpr const char* kKeyE = "26";
constexpr const char* kKeyF10 = "76";

std::string describe(const std::vector<KeyEvent>& events) {
  std::ostringstream out;
  for (const KeyEvent& e : events)
    out << (e.keyDown ? " down" : " up") << (e.systemKey ? "/system" : "") << " vk 0x" << std::hex
        << e.virtualKey << " scan 0x" << e.scanCode << std::dec << ";";
  return out.str();
}

void useLayout(const char* layout, int group) {
  ASSERT_EQ(runProgram({"setxkbmap", "-layout", layout}).status, 0) << layout;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  XCloseDisplay(display);
  ASSERT_EQ(state.group, group) << layout;
}

class KeysOnLayouts : public KeyHookOnDesktop {
 protected:
  // The key-downs that xdotool's input causes, once it has caused `count` events.
  std::vector<KeyEvent> downsOf(const std::vector<std::string>& arguments, std::size_t count) {
    std::vector<KeyEvent> downs;
    for (const KeyEvent& event : eventsOf(arguments, count))
      if (event.keyDown) downs.push_back(event);
    return downs;
  }
};

struct PlaceCase {
  const char* layout;
  int group;
  const char* key;  // for xdotool
  std::uint32_t virtualKey;
  std::uint32_t scanCode;
};

TEST_F(KeysOnLayouts, LetterAndDigitKeysKeepTheCodeOfTheirPlace) {
  const PlaceCase cases[] = {
      {"ru", 0, kKeyE, 0x45, 0x12},            // types у
      {"us,ru", 1, "Cyrillic_u", 0x45, 0x12},  // E's key, pressed in the second group
      {"ru", 0, kKey0, 0x30, 0x0B},            // types 0
      {"gr", 0, kKeyE, 0x45, 0x12},            // types ε
      {"fr", 0, kKey2, 0x32, 0x03},            // types é
      {"fr", 0, kKeyQ, 0x41, 0x10},            // types a: the letter wins over the place
      {"us", 0, kKeyE, 0x45, 0x12},            // types e
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " group " + std::to_string(c.group) + " key " + c.key);
    ASSERT_NO_FATAL_FAILURE(useLayout(c.layout, c.group));
    const std::vector<KeyEvent> downs = downsOf({"key", c.key}, 2);
    ASSERT_EQ(downs.size(), 1u) << describe(downs);
    EXPECT_EQ(downs[0].virtualKey, c.virtualKey) << describe(downs);
    EXPECT_EQ(downs[0].scanCode, c.scanCode) << describe(downs);
    EXPECT_FALSE(downs[0].systemKey) << describe(downs);
  }
}

struct SystemCase {
  const char* what;
  const char* layout;
  std::vector<std::string> xdotool;
  std::size_t events;
  std::uint32_t virtualKey;  // of the key-down looked at
  bool systemKey;
};

TEST_F(KeysOnLayouts, SystemKeysAsWindowsMakesThem) {
  const std::string e = kKeyE;
  const SystemCase cases[] = {
      {"Alt+E", "us", {"keydown", "Alt_L", "key", e, "keyup", "Alt_L"}, 4, 0x45, true},
      {"right Alt+E on US", "us", {"keydown", "Alt_R", "key", e, "keyup", "Alt_R"}, 4, 0x45, true},
      {"Ctrl+Alt+E",
       "us",
       {"keydown", "Control_L", "keydown", "Alt_L", "key", e, "keyup", "Alt_L", "keyup",
        "Control_L"},
       6,
       0x45,
       false},
      {"Alt+Ctrl+E",
       "us",
       {"keydown", "Alt_L", "keydown", "Control_L", "key", e, "keyup", "Control_L", "keyup",
        "Alt_L"},
       6,
       0x45,
       false},
      {"AltGr+E on German",
       "de",
       {"keydown", "ISO_Level3_Shift", "key", e, "keyup", "ISO_Level3_Shift"},
       4,
       0x45,
       false},
      {"Ctrl+E", "us", {"keydown", "Control_L", "key", e, "keyup", "Control_L"}, 4, 0x45, false},
      {"F10", "us", {"key", kKeyF10}, 2, 0x79, true},
      {"E", "us", {"key", e}, 2, 0x45, false},
  };
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(useLayout(c.layout, 0));
    const std::vector<KeyEvent> downs = downsOf(c.xdotool, c.events);
    const auto key = std::find_if(downs.begin(), downs.end(), [&](const KeyEvent& event) {
      return event.virtualKey == c.virtualKey;
    });
    ASSERT_NE(key, downs.end()) << describe(downs);
    EXPECT_EQ(key->systemKey, c.systemKey) << describe(downs);
  }
}

}  // namespace
}  // namespace norvex::test
