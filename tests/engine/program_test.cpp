// The whole program's life on the simulated desktop: the one-copy claim, the
// start gate, the window's run, the end and the exit codes. The window is a
// stand-in that keeps its native shell and runs until asked to close.

#include "app/program.h"

#include <atomic>
#include <optional>
#include <string>

#include "engine_fixture.h"
#include "platform/exit_codes.h"
#include "platform/key_codes.h"
#include "platform/sim/sim_desktop.h"

namespace norvex::test {
namespace {

constexpr KeyEvent kInsertDown{true, false, kVkInsert, 0x52};
constexpr std::int32_t kFrameMs = 33;

class StandInWindow final : public PanelWindow {
 public:
  StandInWindow(Desktop& desktop, std::atomic<sim::SimWindowShell*>& onScreen)
      : platform_(*desktop.platform), onScreen_(onScreen) {
    std::string whyNot;
    shell_ = desktop.shells->attach(nullptr, whyNot);
    onScreen_ = static_cast<sim::SimWindowShell*>(shell_.get());
  }
  ~StandInWindow() override { onScreen_ = nullptr; }

  WindowShell& shell() override { return *shell_; }
  void show() override { shell_->show(); }
  void runFrameLoop() override {
    auto& shell = static_cast<sim::SimWindowShell&>(*shell_);
    while (!shell.quitRequested()) {
      platform_.sleepMs(kFrameMs);
      shell.applyPendingRequests();
    }
  }

 private:
  Platform& platform_;
  std::atomic<sim::SimWindowShell*>& onScreen_;
  std::unique_ptr<WindowShell> shell_;
};

// One running copy of the program on the session's desktop.
class Copy {
 public:
  void start(sim::SimPlatform& platform, sim::SimSession& session, const char* thread,
             std::vector<std::thread>& threads) {
    threads.push_back(platform.startNamedThread(thread, [this, &platform, &session] {
      const PanelWindowMaker makeWindow = [this](Desktop& desktop, ClickerState&,
                                                 std::string& whyNot) {
        if (failWindow) {
          whyNot = "no OpenGL here";
          return std::unique_ptr<StandInWindow>();
        }
        windowOpened_ = true;
        return std::make_unique<StandInWindow>(desktop, shellOnScreen);
      };
      {
        Program program(sim::connectSimDesktop(platform, session), makeWindow);
        exitCode = program.run();
        endRequested = program.state().endRequested.load();
      }
      ended = true;
    }));
  }

  bool windowOpened() const { return windowOpened_; }
  bool windowShown() const {
    const sim::SimWindowShell* shell = shellOnScreen.load();
    return shell && shell->shown();
  }

  bool failWindow = false;  // set before start
  std::atomic<sim::SimWindowShell*> shellOnScreen{nullptr};
  std::optional<int> exitCode;
  // The workers were told to end, as the program left.
  std::atomic<bool> endRequested{false};
  // Everything the copy made is gone, its threads joined.
  std::atomic<bool> ended{false};

 private:
  std::atomic<bool> windowOpened_{false};
};

class ProgramOnSimDesktop : public EngineTest {
 protected:
  ~ProgramOnSimDesktop() override {
    sim.stop();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }

  sim::SimSession session;
  Copy first;
  Copy second;
};

// The window is made at the start, hidden, so that Insert only has to show it.
TEST_F(ProgramOnSimDesktop, StaysHiddenUntilInsertThenRunsTheWindowUntilItCloses) {
  first.start(sim, session, "main", threads);
  sim.runUntil(3'000);
  EXPECT_TRUE(first.windowOpened());
  EXPECT_FALSE(first.windowShown());
  EXPECT_TRUE(session.claimed());

  sim.keyAt(3'100, kInsertDown);
  sim.runUntil(3'500);
  ASSERT_NE(first.shellOnScreen.load(), nullptr);
  EXPECT_TRUE(first.windowShown());
  EXPECT_FALSE(first.exitCode.has_value());

  sim.at(4'000, [&] { first.shellOnScreen.load()->requestQuit(); });
  sim.runUntil(4'500);
  EXPECT_EQ(first.exitCode, kExitOk);
  EXPECT_TRUE(first.ended);
  EXPECT_FALSE(session.claimed());
}

// SIGTERM, the session's end: the same way out as closing the panel, from
// wherever the program is, with every thread joined.
TEST_F(ProgramOnSimDesktop, AnEndRequestClosesThePanelOrEndsTheWaitForInsert) {
  for (const bool panelOpen : {false, true}) {
    SCOPED_TRACE(panelOpen ? "panel open" : "waiting for Insert");
    sim::SimPlatform platform;
    sim::SimSession ownSession;
    Copy copy;
    std::vector<std::thread> ownThreads;
    copy.start(platform, ownSession, "main", ownThreads);
    if (panelOpen) platform.keyAt(100, kInsertDown);
    platform.at(1'000, [&] { ownSession.requestEnd(); });
    platform.runUntil(900);
    EXPECT_EQ(copy.windowShown(), panelOpen);
    platform.runUntil(2'000);
    EXPECT_EQ(copy.exitCode, kExitOk);
    EXPECT_TRUE(copy.ended);
    EXPECT_TRUE(copy.endRequested);
    platform.stop();
    for (std::thread& thread : ownThreads) thread.join();
  }
}

// A keyboard without Insert: starting the program again is the way in.
TEST_F(ProgramOnSimDesktop, ASecondStartBeforeInsertOpensTheFirstCopysPanelAndLeaves) {
  first.start(sim, session, "main", threads);
  sim.runUntil(1'000);
  ASSERT_FALSE(first.windowShown());

  second.start(sim, session, "second", threads);
  sim.runUntil(1'500);
  EXPECT_EQ(second.exitCode, kExitAlreadyRunning);
  EXPECT_TRUE(second.ended);
  EXPECT_FALSE(second.windowOpened());
  EXPECT_TRUE(first.windowShown());
  EXPECT_FALSE(first.exitCode.has_value());
  // The second copy started nothing of its own.
  for (const sim::SimCall& call : sim.calls()) EXPECT_NE(call.thread, "second") << int(call.kind);
}

TEST_F(ProgramOnSimDesktop, ASecondStartBringsThePanelOutOfTheTray) {
  first.start(sim, session, "main", threads);
  sim.keyAt(100, kInsertDown);
  sim.runUntil(500);
  ASSERT_NE(first.shellOnScreen.load(), nullptr);
  sim.at(600, [&] { first.shellOnScreen.load()->minimizeToTray(); });
  sim.runUntil(700);
  ASSERT_TRUE(first.shellOnScreen.load()->inTray());

  second.start(sim, session, "second", threads);
  sim.runUntil(1'000);
  EXPECT_EQ(second.exitCode, kExitAlreadyRunning);
  EXPECT_FALSE(first.shellOnScreen.load()->inTray());
  EXPECT_EQ(first.shellOnScreen.load()->timesShown(), 1);
}

TEST_F(ProgramOnSimDesktop, AKeyboardThatCannotBeWatchedEndsWithItsCodeAndNoPanelShown) {
  sim.failKeyboardHook("no keyboard here");
  first.start(sim, session, "main", threads);
  sim.runUntil(1'000);
  EXPECT_EQ(first.exitCode, kExitKeyboardUnwatchable);
  EXPECT_FALSE(first.windowShown());
  EXPECT_TRUE(first.ended);
}

// No window (no OpenGL at all): said at the start, before the keyboard is watched.
TEST_F(ProgramOnSimDesktop, AWindowThatCannotBeMadeEndsTheProgramAtItsStart) {
  first.failWindow = true;
  testing::internal::CaptureStderr();
  first.start(sim, session, "main", threads);
  sim.runUntil(1'000);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.exitCode, kExitNoWindow);
  EXPECT_TRUE(first.ended);
  EXPECT_EQ(sim.keyboardHookInstalls(), 0);
  EXPECT_NE(said.find("no OpenGL here"), std::string::npos) << said;
}

}  // namespace
}  // namespace norvex::test
