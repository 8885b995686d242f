// Key events from the keyboard hook and key names, with keys typed through
// XTEST on a real X server.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/desktop_tools.h"
#include "tests/x11/platform_fixture.h"

namespace norvex {

// Beside KeyEvent, where gtest looks for it.
void PrintTo(const KeyEvent& e, std::ostream* out) {
  *out << (e.keyDown ? "down" : "up") << (e.systemKey ? " system" : "") << " vk 0x" << std::hex
       << e.virtualKey << " scan 0x" << e.scanCode << std::dec;
}

namespace test {
namespace {

bool numLockOn() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  const bool on = state.locked_mods & XkbKeysymToModifiers(display, XK_Num_Lock);
  XCloseDisplay(display);
  return on;
}

bool sameEvent(const KeyEvent& a, const KeyEvent& b) {
  return a.keyDown == b.keyDown && a.systemKey == b.systemKey && a.virtualKey == b.virtualKey &&
         a.scanCode == b.scanCode;
}

class KeyboardHook : public KeyHookOnDesktop {
 protected:
  void SetUp() override {
    KeyHookOnDesktop::SetUp();
    if (HasFatalFailure()) return;
    setNumLock(false);
  }

  void setNumLock(bool on) {
    if (numLockOn() != on) eventsOf({"key", "Num_Lock"}, 2);
    ASSERT_TRUE(waitUntil([on] { return numLockOn() == on; }));
  }
};

struct KeyCase {
  const char* key;  // xdotool's name for it
  bool numLock;
  std::uint32_t virtualKey;
  std::uint32_t scanCode;
};

TEST_F(KeyboardHook, KeysGiveDownAndUpWithVirtualKeyAndScanCode) {
  const KeyCase cases[] = {
      {"g", false, 0x47, 0x22},          // the default toggle key
      {"e", false, 0x45, 0x12},          // inventory
      {"Escape", false, 0x1B, 0x01},     // inventory closed
      {"Insert", false, 0x2D, 0x52},     // start gate
      {"KP_Insert", false, 0x2D, 0x52},  // keypad 0 without Num Lock opens the gate too
      {"KP_Insert", true, 0x60, 0x52},   // ... and with it is the number
      {"Right", false, 0x27, 0x4D},      // extended keys share the plain key's code
      {"KP_Enter", false, 0x0D, 0x1C},  {"Delete", false, 0x2E, 0x53}, {"F5", false, 0x74, 0x3F},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.numLock ? " with Num Lock" : ""));
    setNumLock(c.numLock);
    const std::vector<KeyEvent> got = eventsOf({"key", c.key}, 2);
    ASSERT_EQ(got.size(), 2u) << ::testing::PrintToString(got);
    EXPECT_PRED2(sameEvent, got[0], (KeyEvent{true, false, c.virtualKey, c.scanCode}));
    EXPECT_PRED2(sameEvent, got[1], (KeyEvent{false, false, c.virtualKey, c.scanCode}));
  }
}

TEST_F(KeyboardHook, KeysWithAltHeldAreSystemKeys) {
  const std::vector<KeyEvent> got =
      eventsOf({"keydown", "Alt_L", "key", "e", "keyup", "Alt_L", "key", "e"}, 6);
  std::vector<KeyEvent> downs;
  std::copy_if(got.begin(), got.end(), std::back_inserter(downs),
               [](const KeyEvent& e) { return e.keyDown; });
  // Alt's own press counts as a system key as well.
  const std::vector<KeyEvent> expected = {
      {true, true, 0xA4, 0x38}, {true, true, 0x45, 0x12}, {true, false, 0x45, 0x12}};
  ASSERT_EQ(downs.size(), expected.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < downs.size(); ++i)
    EXPECT_PRED2(sameEvent, downs[i], expected[i]) << i;
}

// Raw events carry no auto-repeat: a held key is one key-down however long it is held.
TEST_F(KeyboardHook, HeldKeyGivesOneKeyDown) {
  xdotool({"keydown", "g"});
  std::this_thread::sleep_for(1500ms);  // well past the server's repeat delay
  const std::vector<KeyEvent> got = eventsOf({"keyup", "g"}, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].keyDown);
  const std::vector<KeyEvent> all = events();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const KeyEvent& e) { return e.keyDown && e.scanCode == 0x22; }),
            1);
}

struct NamedKey {
  std::uint32_t scanCode;
  const char* name;
};

TEST_F(PlatformOnDesktop, KeyNamesFollowTheLayout) {
  struct Layout {
    const char* name;
    std::vector<NamedKey> keys;
  };
  const Layout layouts[] = {
      {"us",
       {{0x22, "g"},
        {0x0E, "BackSpace"},
        {0x12, "e"},
        {0x02, "1"},
        {0x0C, "-"},
        {0x39, "space"},
        {0x1C, "Return"},
        {0x52, "KP_Insert"},
        {0x57, "F11"},
        {0x00, ""},
        {0x7F, ""}}},
      {"de", {{0x15, "z"}, {0x27, "\xC3\xB6"}, {0x28, "\xC3\xA4"}}},          // z, ö, ä
      {"ru", {{0x21, "\xD0\xB0"}, {0x22, "\xD0\xBF"}, {0x0E, "BackSpace"}}},  // а, п
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ASSERT_EQ(runProgram({"setxkbmap", layout.name}).status, 0);
    for (const NamedKey& key : layout.keys) {
      // The layout reaches this connection through an event, which may come a moment later.
      EXPECT_TRUE(waitUntil([&] { return platform_->keyName(key.scanCode) == key.name; }))
          << "scan code 0x" << std::hex << key.scanCode << ": " << platform_->keyName(key.scanCode);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
