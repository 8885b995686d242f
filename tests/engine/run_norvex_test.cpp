// The whole program's life on the simulated desktop: the one-copy claim, the
// start gate, the window's run and the exit codes. The window is a stand-in
// that keeps its native shell and runs until asked to close.

#include "app/run_norvex.h"

#include <atomic>
#include <optional>
#include <string>

#include "engine_fixture.h"
#include "platform/exit_codes.h"
#include "platform/sim/sim_desktop.h"

namespace norvex::test {
namespace {

constexpr KeyEvent kInsertDown{true, false, kVkInsert, 0x52};
constexpr std::int32_t kFrameMs = 33;

// One running copy of the program on the session's desktop.
class Copy {
 public:
  Copy(sim::SimPlatform& platform, sim::SimSession& session) : desktop(platform, session) {}

  // The window's run: stands in for the panel until the shell is asked to quit.
  int runWindow(ClickerState&, Desktop& on) {
    std::string whyNot;
    AttachedShell shell = on.attachWindowShell(nullptr, {}, whyNot);
    shellOnScreen = static_cast<sim::SimWindowShell*>(shell.get());
    windowOpened_ = true;
    while (!shellOnScreen.load()->quitRequested()) {
      on.platform().sleepMs(kFrameMs);
      shell->applyPendingRequests();
    }
    shellOnScreen = nullptr;
    shell.reset();
    return kExitOk;
  }

  void start(sim::SimPlatform& platform, ClickerState& state, const char* thread,
             std::vector<std::thread>& threads) {
    threads.push_back(platform.startThread(thread, [this, &state] {
      exitCode = runNorvex(desktop, state,
                           [this](ClickerState& s, Desktop& d) { return runWindow(s, d); });
    }));
  }

  bool windowOpened() const { return windowOpened_; }

  sim::SimDesktop desktop;
  std::atomic<sim::SimWindowShell*> shellOnScreen{nullptr};
  std::optional<int> exitCode;

 private:
  std::atomic<bool> windowOpened_{false};
};

class ProgramOnSimDesktop : public EngineTest {
 protected:
  ProgramOnSimDesktop() { state.clickerEnabled = false; }
  ~ProgramOnSimDesktop() override {
    sim.stop();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }

  sim::SimSession session;
  Copy first{sim, session};
  ClickerState secondState;
  Copy second{sim, session};
};

TEST_F(ProgramOnSimDesktop, StaysHiddenUntilInsertThenRunsTheWindowUntilItCloses) {
  first.start(sim, state, "main", threads);
  sim.runUntil(3'000);
  EXPECT_FALSE(first.windowOpened());
  EXPECT_EQ(session.holder(), &first.desktop);

  sim.keyAt(3'100, kInsertDown);
  sim.runUntil(3'500);
  ASSERT_TRUE(first.windowOpened());
  ASSERT_NE(first.shellOnScreen.load(), nullptr);
  EXPECT_FALSE(first.exitCode.has_value());

  sim.at(4'000, [&] { first.shellOnScreen.load()->requestQuit(); });
  sim.runUntil(4'100);
  EXPECT_EQ(first.exitCode, kExitOk);
}

// A keyboard without Insert: starting the program again is the way in.
TEST_F(ProgramOnSimDesktop, ASecondStartBeforeInsertOpensTheFirstCopysPanelAndLeaves) {
  first.start(sim, state, "main", threads);
  sim.runUntil(1'000);
  ASSERT_FALSE(first.windowOpened());

  second.start(sim, secondState, "second", threads);
  sim.runUntil(1'500);
  EXPECT_EQ(second.exitCode, kExitAlreadyRunning);
  EXPECT_FALSE(second.windowOpened());
  EXPECT_TRUE(first.windowOpened());
  EXPECT_FALSE(first.exitCode.has_value());
  // The second copy started nothing of its own.
  for (const sim::SimCall& call : sim.calls()) EXPECT_NE(call.thread, "second") << int(call.kind);
}

TEST_F(ProgramOnSimDesktop, ASecondStartBringsThePanelOutOfTheTray) {
  first.start(sim, state, "main", threads);
  sim.keyAt(100, kInsertDown);
  sim.runUntil(500);
  ASSERT_NE(first.shellOnScreen.load(), nullptr);
  sim.at(600, [&] { first.shellOnScreen.load()->minimizeToTray(); });
  sim.runUntil(700);
  ASSERT_TRUE(first.shellOnScreen.load()->inTray());

  second.start(sim, secondState, "second", threads);
  sim.runUntil(1'000);
  EXPECT_EQ(second.exitCode, kExitAlreadyRunning);
  EXPECT_FALSE(first.shellOnScreen.load()->inTray());
  EXPECT_EQ(first.shellOnScreen.load()->timesBroughtForward(), 1);
}

TEST_F(ProgramOnSimDesktop, AKeyboardThatCannotBeWatchedEndsWithItsCodeAndNoWindow) {
  sim.failKeyboardHook("no keyboard here");
  first.start(sim, state, "main", threads);
  sim.runUntil(1'000);
  EXPECT_EQ(first.exitCode, kExitKeyboardUnwatchable);
  EXPECT_FALSE(first.windowOpened());
}

}  // namespace
}  // namespace norvex::test
