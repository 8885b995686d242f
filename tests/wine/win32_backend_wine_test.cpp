// The Win32 backend's own calls under Wine, through win32_probe.exe: key names
// by scan code, waits that never end early, and the click sound without a
// sound device.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "tests/support/artifacts.h"
#include "tests/support/child_process.h"
#include "tests/wine/wine_desktop.h"

namespace norvex::test {
namespace {

const std::string kProbe = "tests/wine/windows/win32_probe.exe";

// The value after "key=" in the probe's output, up to the end of its line.
std::optional<std::string> probeValue(const std::optional<std::string>& output,
                                      const std::string& key) {
  if (!output) return std::nullopt;
  const auto at = output->find(key + "=");
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + key.size() + 1;
  return output->substr(start, output->find_first_of(" \r\n", start) - start);
}

class Win32BackendUnderWine : public ::testing::Test {
 protected:
  void SetUp() override { wine_.emplace(freshArtifactsFolder(NORVEX_WINE_ARTIFACTS)); }

  std::optional<std::string> probe(const std::vector<std::string>& args) {
    return wine_->runToEnd(windowsProgram(kProbe), args);
  }

  std::optional<WineDesktop> wine_;
};

// Wine reads the keyboard layout as a program starts.
TEST_F(Win32BackendUnderWine, KeyNamesFollowTheLayoutAtTheScanCode) {
  struct Case {
    const char* layout;
    std::uint32_t scanCode;
    const char* name;
  };
  for (const Case& c : {Case{"us", 34, "G"}, Case{"fr", 0x10, "A"}, Case{"de", 0x15, "Z"}}) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.scanCode));
    ASSERT_EQ(runProgram({"setxkbmap", c.layout}).status, 0);
    EXPECT_EQ(probeValue(probe({"key-name", std::to_string(c.scanCode)}), "name"),
              std::optional<std::string>(c.name));
  }
}

TEST_F(Win32BackendUnderWine, WaitsLastAtLeastTheirMilliseconds) {
  for (const int ms : {1, 3, 16}) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    const auto output = probe({"sleep", std::to_string(ms), "20"});
    const auto shortest = probeValue(output, "shortest");
    ASSERT_TRUE(shortest) << output.value_or("(the probe failed)");
    // A little slack for reading two clocks.
    EXPECT_GE(std::stoll(*shortest), ms * 1000 - 100) << *output;
    std::cout << "[ wait     ] " << ms << " ms: " << *output;
  }
}

// Scheduled waits end a step after the last one ended: a run of them lasts at
// least its steps, and after a stall the schedule begins again instead of
// letting the next wait end at once.
TEST_F(Win32BackendUnderWine, ScheduledWaitsKeepTheirStepsAndBeginAgainAfterAStall) {
  const auto output = probe({"scheduled", "5", "20"});
  const auto run = probeValue(output, "run");
  const auto stalled = probeValue(output, "stalled");
  ASSERT_TRUE(run && stalled) << output.value_or("(the probe failed)");
  EXPECT_GE(std::stoll(*run), 20 * 5'000 - 100) << *output;
  EXPECT_GE(std::stoll(*stalled), 5'000 - 100) << *output;
}

// A title of the program's own window read through a message would wait for
// its GUI thread (busy making a context, or swapping a slow frame) and hold up
// the click thread's pass; it is read without one.
TEST_F(Win32BackendUnderWine, TheWindowWalkDoesNotWaitForTheProgramsOwnBusyWindow) {
  const auto output = probe({"walk-own-window"});
  EXPECT_EQ(probeValue(output, "walked"), std::optional<std::string>("1"))
      << output.value_or("(the probe failed)");
  EXPECT_EQ(probeValue(output, "title"), std::optional<std::string>("1"))
      << output.value_or("(the probe failed)");
}

// Each worker carries its name for debuggers; the hook thread outranks the
// other two, which outrank ordinary threads.
TEST_F(Win32BackendUnderWine, WorkersRunNamedAtTheirPriorities) {
  const auto output = probe({"workers"});
  ASSERT_TRUE(output) << "the probe did not end";
  EXPECT_EQ(probeValue(output, "KeyboardHookThread"), "KeyboardHookThread/15") << *output;
  EXPECT_EQ(probeValue(output, "InputPollThread"), "InputPollThread/1") << *output;
  EXPECT_EQ(probeValue(output, "ClickThread"), "ClickThread/1") << *output;
}

TEST_F(Win32BackendUnderWine, ClickSoundStartsAndStopsWithoutASoundDevice) {
  const auto output = probe({"sound"});
  ASSERT_TRUE(output) << "the probe did not end";
  EXPECT_NE(output->find("stopped"), std::string::npos) << *output;
}

}  // namespace
}  // namespace norvex::test
