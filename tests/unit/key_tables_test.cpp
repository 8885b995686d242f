// The tables between XKB's evdev key codes and the scan codes the engine
// speaks, on their own: no X server needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "platform/linux/x11_keys.h"

namespace norvex::test {
namespace {

// What keyName relies on: every plain key maps back from its scan code, and
// extended keys share the code of their plain twin (or have none beside them).
TEST(KeyTables, ScanCodesAndEvdevCodesCorrespond) {
  for (std::uint32_t evdev = 1; evdev <= 88; ++evdev)  // Escape ... F12
    EXPECT_EQ(x11::evdevFromScanCode(x11::scanCodeFromEvdev(evdev)), evdev) << evdev;
  const std::pair<std::uint32_t, std::uint32_t> twins[] = {
      {110, 82},  // Insert, keypad 0
      {111, 83},  // Delete, keypad decimal
      {96, 28},   // keypad Enter, Enter
      {97, 29},   // right and left Ctrl
      {106, 77},  // right arrow, keypad 6
      {125, 0},   // left Windows key: no plain key
  };
  for (const auto& [extended, plain] : twins) {
    EXPECT_NE(x11::scanCodeFromEvdev(extended), 0u) << extended;
    EXPECT_EQ(x11::evdevFromScanCode(x11::scanCodeFromEvdev(extended)), plain) << extended;
  }
  // Keys past F12 have codes of their own, away from the shared range.
  for (std::uint32_t evdev : {183u /* F13 */, 89u /* Japanese Ro */, 124u /* Yen */})
    EXPECT_EQ(x11::evdevFromScanCode(x11::scanCodeFromEvdev(evdev)), evdev) << evdev;
}

}  // namespace
}  // namespace norvex::test
