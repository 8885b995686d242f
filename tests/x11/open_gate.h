#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/wait.h"

namespace norvex::test {

// Starts the program and presses Insert once its keyboard hook listens, as a
// user presses it once; returns when its click thread runs and its panel is
// on the screen, so that its start-up is over.
inline void startAndOpenGate(const std::string& program, std::unique_ptr<ChildProcess>& norvex) {
  norvex = std::make_unique<ChildProcess>(std::vector<std::string>{program});
  const pid_t pid = norvex->pid();
  ASSERT_TRUE(waitUntil([&] { return keyboardHookListens(pid); }))
      << "the keyboard hook never listened; threads: " << joined(threadNames(pid));
  pressKey("Insert");
  ASSERT_TRUE(waitUntil([&] { return hasThreadNamed(pid, "ClickThread"); }))
      << "one Insert did not open the start gate; threads: " << joined(threadNames(pid));
  ASSERT_TRUE(waitUntil([&] { return !visibleWindowsOf(pid).empty(); }))
      << "no panel on the screen after Insert";
}

}  // namespace norvex::test
