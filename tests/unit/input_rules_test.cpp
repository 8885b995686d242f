// The X11 backend's input rules that need no X server: how raw button events
// and the pointer map become the primary and secondary buttons shown to the
// poll thread, and how keys get Windows' virtual-key codes and system flag.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <future>
#include <optional>
#include <vector>

#include "platform/linux/x11_buttons.h"
#include "platform/linux/x11_keys.h"
#include "tests/support/wait.h"

namespace norvex::test {
namespace {

const x11::ButtonChanges::PointerMap kRightHanded = {1, 2, 3};
const x11::ButtonChanges::PointerMap kLeftHanded = {3, 2, 1};

// A raw press or release of a physical button, or (button 0) a new pointer map.
struct Input {
  unsigned physical = 0;
  bool down = false;
  x11::ButtonChanges::PointerMap map;
};

Input press(unsigned physical) {
  return {physical, true, {}};
}
Input release(unsigned physical) {
  return {physical, false, {}};
}
Input newMap(x11::ButtonChanges::PointerMap map) {
  return {0, false, std::move(map)};
}

struct ButtonCase {
  const char* name;
  x11::ButtonChanges::PointerMap map;
  bool primaryAtStart;
  bool secondaryAtStart;
  std::vector<Input> inputs;  // all of them before the first look
  std::vector<bool> leftLooks;
  std::vector<bool> rightLooks;
};

void PrintTo(const ButtonCase& c, std::ostream* out) {
  *out << c.name;
}

class ButtonChangesShown : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonChangesShown, OneChangePerLookInOrder) {
  const ButtonCase& c = GetParam();
  x11::ButtonChanges buttons;
  buttons.start(c.map, c.primaryAtStart, c.secondaryAtStart);
  for (const Input& input : c.inputs) {
    if (input.physical == 0)
      buttons.setPointerMap(input.map);
    else
      buttons.setPhysical(input.physical, input.down);
  }
  // Looked at in turn, as the poll cycle does: right, then left.
  std::vector<bool> left, right;
  for (std::size_t look = 0; look < std::max(c.leftLooks.size(), c.rightLooks.size()); ++look) {
    if (look < c.rightLooks.size()) right.push_back(buttons.take(MouseButton::right));
    if (look < c.leftLooks.size()) left.push_back(buttons.take(MouseButton::left));
  }
  EXPECT_EQ(left, c.leftLooks);
  EXPECT_EQ(right, c.rightLooks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonChangesShown,
    ::testing::Values(
        ButtonCase{"nothingHappens", kRightHanded, false, false, {}, {false, false}, {false}},
        ButtonCase{"pressAndReleaseBetweenLooks",
                   kRightHanded,
                   false,
                   false,
                   {press(1), release(1)},
                   {true, false, false},
                   {false}},
        ButtonCase{"quickSuccessivePresses",
                   kRightHanded,
                   false,
                   false,
                   {press(1), release(1), press(1), release(1), press(1)},
                   {true, false, true, false, true, true},
                   {false}},
        ButtonCase{"bothButtonsInterleaved",
                   kRightHanded,
                   false,
                   false,
                   {press(1), press(3), release(1), release(3)},
                   {true, false, false},
                   {true, false, false}},
        ButtonCase{"heldAtStartIsAPressEvenIfReleasedBeforeTheFirstLook",
                   kRightHanded,
                   true,
                   false,
                   {release(1)},
                   {true, false, false},
                   {false}},
        ButtonCase{"bothHeldAtStart", kRightHanded, true, true, {}, {true, true}, {true, true}},
        ButtonCase{"wheelAndMiddleAreNeither",
                   kRightHanded,
                   false,
                   false,
                   {press(2), press(4), release(4), press(5), release(5)},
                   {false},
                   {false}},
        ButtonCase{"leftHandedPrimaryIsThePhysicalRight",
                   kLeftHanded,
                   false,
                   false,
                   {press(3), release(3), press(1)},
                   {true, false, false},
                   {true, true}},
        ButtonCase{"leftHandedHeldAtStartEndsWithItsPhysicalRelease",
                   kLeftHanded,
                   true,
                   false,
                   {release(3)},
                   {true, false, false},
                   {false}},
        ButtonCase{"mapSwappedWhileHeld",
                   kRightHanded,
                   false,
                   false,
                   {press(1), newMap(kLeftHanded)},
                   {true, false, false},
                   {true, true}},
        ButtonCase{"mapShorterThanTheButtons",
                   {3},
                   false,
                   false,
                   {press(1), press(3)},
                   {false},
                   {true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ButtonChanges, ABacklogNobodyLooksAtIsBoundedAndEndsInTheLatestState) {
  x11::ButtonChanges buttons;
  buttons.start(kRightHanded, false, false);
  for (int i = 0; i < 1001; ++i) buttons.setPhysical(1, i % 2 == 0);  // ends down
  buttons.setPhysical(3, true);
  bool previous = false;
  std::size_t flips = 0;
  std::vector<bool> looks;
  for (int i = 0; i < 40; ++i) {
    looks.push_back(buttons.take(MouseButton::left));
    flips += looks.back() != previous;
    previous = looks.back();
  }
  EXPECT_LT(flips, 20u) << "a backlog of changes that nobody will ever use";
  EXPECT_EQ(std::vector<bool>(looks.end() - 10, looks.end()), std::vector<bool>(10, true));
  EXPECT_TRUE(buttons.take(MouseButton::right));
}

constexpr std::int32_t kLongerThanTheTest = 3'600'000;

TEST(ButtonChanges, AWaitEndsAtAChangeAndAtOnceWhileOneIsUnshown) {
  x11::ButtonChanges buttons;
  buttons.start(kRightHanded, false, false);
  auto waiter = std::async(std::launch::async, [&] {
    buttons.waitForChange(kLongerThanTheTest);
    return buttons.take(MouseButton::left);
  });
  buttons.setPhysical(1, true);
  ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(waiter.get());

  buttons.setPhysical(1, false);
  buttons.setPhysical(1, true);
  for (bool expected : {false, true}) {
    auto unshown = std::async(std::launch::async, [&] {
      buttons.waitForChange(kLongerThanTheTest);
      return buttons.take(MouseButton::left);
    });
    ASSERT_EQ(unshown.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(unshown.get(), expected);
  }
}

TEST(ButtonChanges, EndReleasesAWaitForGood) {
  x11::ButtonChanges buttons;
  buttons.start(kRightHanded, false, false);
  auto waiter = std::async(std::launch::async, [&] {
    buttons.waitForChange(kLongerThanTheTest);
    buttons.waitForChange(kLongerThanTheTest);
  });
  buttons.end();
  EXPECT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
}

struct KeyCase {
  const char* what;
  std::uint32_t keysym;  // in the active group
  std::uint32_t evdevCode;
  std::uint32_t virtualKey;
};

TEST(KeyRules, VirtualKeysFollowTheSymbolElseTheLetterOrDigitPlace) {
  const KeyCase cases[] = {
      {"E on a US layout", XK_e, KEY_E, 0x45},
      {"E with Shift", XK_E, KEY_E, 0x45},
      {"E's key on a Russian layout", XK_Cyrillic_u, KEY_E, 0x45},
      {"E's key on a Greek layout", XK_Greek_epsilon, KEY_E, 0x45},
      {"German Z where US has Y", XK_z, KEY_Y, 0x5A},
      {"French A where US has Q", XK_a, KEY_Q, 0x41},
      {"French digit 1 key, typing &", XK_ampersand, KEY_1, 0x31},
      {"French digit 2 key, typing é", XK_eacute, KEY_2, 0x32},
      {"digit 0 key on a Russian layout", XK_0, KEY_0, 0x30},
      {"M's key on a Russian layout", XK_Cyrillic_softsign, KEY_M, 0x4D},
      {"L's key on a Russian layout", XK_Cyrillic_de, KEY_L, 0x4C},
      {"a key beside the letters on a Russian layout", XK_Cyrillic_ha, KEY_LEFTBRACE, 0},
      {"Escape", XK_Escape, KEY_ESC, 0x1B},
      {"Insert", XK_Insert, KEY_INSERT, 0x2D},
      {"F10", XK_F10, KEY_F10, 0x79},
      {"a letter key with no symbol at all", 0 /* NoSymbol */, KEY_E, 0x45},
      {"a key that is no letter or digit, with no symbol", 0 /* NoSymbol */, KEY_F13, 0},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(x11::virtualKeyOfKey(c.keysym, c.evdevCode), c.virtualKey) << c.what;
}

struct SystemKeyCase {
  const char* what;
  std::uint32_t virtualKey;
  bool altDown;
  bool ctrlDown;
  bool systemKey;
};

TEST(KeyRules, SystemKeysAreAltWithoutCtrlAndF10) {
  const SystemKeyCase cases[] = {
      {"E", 0x45, false, false, false},
      {"Alt+E", 0x45, true, false, true},
      {"Alt's own press", 0xA4, true, false, true},
      {"Ctrl+Alt+E", 0x45, true, true, false},
      {"Ctrl pressed while Alt is held", 0xA2, true, true, false},
      {"Ctrl+E", 0x45, false, true, false},
      {"F10", 0x79, false, false, true},
      {"F9", 0x78, false, false, false},
  };
  for (const SystemKeyCase& c : cases)
    EXPECT_EQ(x11::isSystemKey(c.virtualKey, c.altDown, c.ctrlDown), c.systemKey) << c.what;
}

}  // namespace
}  // namespace norvex::test
