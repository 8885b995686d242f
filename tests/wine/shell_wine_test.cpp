// norvex.exe under Wine at its start and around the tray: its command line,
// a second copy started while it runs, and the tray icon put back once the
// taskbar is new.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exit_codes.h"
#include "platform/key_codes.h"
#include "resources/version.h"
#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/wine/wine_desktop.h"

namespace norvex::test {
namespace {

const std::string kNorvex = "app/norvex.exe";
const std::string kProbe = "tests/wine/windows/win32_probe.exe";

class ShellUnderWine : public ::testing::Test {
 protected:
  void SetUp() override { wine_.emplace(freshArtifactsFolder(NORVEX_WINE_ARTIFACTS)); }

  void TearDown() override {
    if (HasFailure() && wine_) {
      if (const auto shot = Screenshot::take()) shot->save(wine_->artifacts() + "/at-failure.png");
    }
    wine_.reset();
    target_.reset();
    norvex_.reset();
  }

  std::string log(const std::string& name) { return readTextFile(wine_->artifacts() + "/" + name); }

  std::vector<std::string> visibleNorvexWindows() { return findWindows("^Norvex$", true); }

  // A message box titled like the program, of a copy that waits in it; Return
  // answers it. False when none shows.
  bool answerMessageBox() {
    std::string box;
    const bool shown = waitUntil(
        [&] {
          for (const std::string& window : visibleNorvexWindows())
            if (window != panelWindow_) box = window;
          return !box.empty();
        },
        60s);
    if (!shown) return false;
    xdotool({"windowactivate", "--sync", box, "key", "Return"});
    return true;
  }

  // One Insert, typed into the focused target; the panel shows and is drawn.
  std::optional<Rect> openPanel(const std::string& norvexLog) {
    target_ = wine_->startTarget("Minecraft 1.7.10", 10, 300);
    if (!target_ || !wine_->activate(*target_)) return std::nullopt;
    const auto panel = wine_->openPanel(*target_, *norvex_, norvexLog);
    if (!panel) return std::nullopt;
    panelWindow_ = panel->window;
    return panel->rect;
  }

  std::optional<Rect> trayIcon() { return wine_->trayIconSlot(); }

  std::optional<WineDesktop> wine_;
  std::optional<TargetWindow> target_;
  std::optional<ChildProcess> norvex_;
  std::string panelWindow_;
};

// Started from a terminal, the text goes to its output; refused options get a
// message box, since a program started from Explorer has no output.
TEST_F(ShellUnderWine, CommandLineAnswersVersionAndRefusesUnknownOptions) {
  ChildProcess version = wine_->run(windowsProgram(kNorvex), {"--version"}, "version.log");
  EXPECT_EQ(version.waitForExit(60s), std::optional<int>(kExitOk));
  EXPECT_NE(log("version.log").find("norvex " + std::string(kVersion)), std::string::npos)
      << log("version.log");

  ChildProcess refused = wine_->run(windowsProgram(kNorvex), {"--bogus"}, "refused.log");
  ASSERT_TRUE(answerMessageBox()) << "no message box";
  EXPECT_EQ(refused.waitForExit(60s), std::optional<int>(kExitUsage));
  EXPECT_NE(log("refused.log").find("norvex: unknown option '--bogus'"), std::string::npos)
      << log("refused.log");
}

// A keyboard without Insert: starting the program again is the way in, and
// back out of the tray. The second copy leaves quietly: the panel is the answer.
TEST_F(ShellUnderWine, SecondCopyShowsTheFirstCopysPanelBeforeInsertAndFromTheTray) {
  norvex_.emplace(wine_->run(windowsProgram(kNorvex), {}, "first.log"));
  // Otherwise both copies would start at once.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto found = wine_->runToEnd(windowsProgram(kProbe), {"running"});
        return found && found->find("running=1") != std::string::npos;
      },
      60s, 200ms))
      << "the first copy took no mutex";
  ASSERT_TRUE(norvex_->running());
  ASSERT_TRUE(visibleNorvexWindows().empty());

  const auto startSecond = [&](const std::string& name) {
    ChildProcess second = wine_->run(windowsProgram(kNorvex), {}, name);
    EXPECT_EQ(second.waitForExit(60s), std::optional<int>(kExitAlreadyRunning)) << log(name);
    EXPECT_NE(log(name).find("norvex: Norvex is already running"), std::string::npos) << log(name);
  };
  startSecond("second.log");
  std::vector<std::string> shown;
  ASSERT_TRUE(waitUntil([&] { return !(shown = visibleNorvexWindows()).empty(); }, 60s))
      << "the second start did not open the panel; the first copy is "
      << (norvex_->running() ? "running" : "gone") << "\n"
      << log("first.log");
  EXPECT_EQ(shown.size(), 1u) << "a message box beside the panel";
  panelWindow_ = shown.front();
  const std::optional<Rect> panel = drawnPanelRect(panelWindow_, 60s);
  ASSERT_TRUE(panel) << "the panel was not drawn";

  click(centreOf(placedIn(kMinimizeButton, *panel)));
  ASSERT_TRUE(waitUntil([&] { return trayIcon().has_value(); })) << "no tray icon";
  ASSERT_FALSE(isViewable(panelWindow_));
  startSecond("third.log");
  EXPECT_TRUE(waitUntil([&] { return isViewable(panelWindow_); }))
      << "the panel stayed in the tray";
  EXPECT_TRUE(waitUntil([&] { return !trayIcon(); })) << "the icon stayed in the tray";
  EXPECT_TRUE(norvex_->running());
}

// A second start before any Insert counts as the first Insert: the running
// copy lets Insert go, so the next Insert typed into the game is the game's,
// and the game keeps the focus.
TEST_F(ShellUnderWine, AfterASecondStartOpensThePanelInsertIsTheGames) {
  target_ = wine_->startTarget("Minecraft 1.7.10", 10, 300);
  ASSERT_TRUE(target_);
  norvex_.emplace(wine_->run(windowsProgram(kNorvex), {}, "first.log"));
  ASSERT_TRUE(wine_->insertHeldByNorvex()) << "the keyboard hook was never installed";
  ChildProcess second = wine_->run(windowsProgram(kNorvex), {}, "second.log");
  EXPECT_EQ(second.waitForExit(60s), std::optional<int>(kExitAlreadyRunning)) << log("second.log");
  std::vector<std::string> shown;
  ASSERT_TRUE(waitUntil([&] { return !(shown = visibleNorvexWindows()).empty(); }, 60s))
      << "the second start did not open the panel\n"
      << log("first.log");
  ASSERT_TRUE(drawnPanelRect(shown.front(), 60s)) << "the panel was not drawn";

  ASSERT_TRUE(wine_->activate(*target_));
  const int inserts = target_->keyDowns(kVkInsert);
  pressKey("Insert");
  EXPECT_TRUE(waitUntil([&] { return target_->keyDowns(kVkInsert) > inserts; }, 30s))
      << "the game did not get Insert: the hotkey still held it\n"
      << log("first.log");
  // A key typed after it reaches the game only while the game has the keyboard.
  constexpr unsigned kVkH = 0x48;
  const int hs = target_->keyDowns(kVkH);
  pressKey("h");
  EXPECT_TRUE(waitUntil([&] { return target_->keyDowns(kVkH) > hs; }, 30s))
      << "the game lost the keyboard after Insert";
  EXPECT_TRUE(target_->active()) << "the game lost the focus after Insert";
}

// A log-off ends the program as closing the panel does: the tray icon goes,
// and the exit code is a close's.
TEST_F(ShellUnderWine, TheSessionsEndClosesItInOrder) {
  norvex_.emplace(wine_->run(windowsProgram(kNorvex), {}, "norvex.log"));
  const auto panel = openPanel("norvex.log");
  ASSERT_TRUE(panel);
  click(centreOf(placedIn(kMinimizeButton, *panel)));
  ASSERT_TRUE(waitUntil([&] { return trayIcon().has_value(); })) << "no tray icon";

  const auto told = wine_->runToEnd(windowsProgram(kProbe), {"end-session"});
  ASSERT_TRUE(told && told->find("told=1") != std::string::npos)
      << told.value_or("(the probe failed)");
  EXPECT_EQ(norvex_->waitForExit(60s), std::optional<int>(kExitOk)) << log("norvex.log");
  EXPECT_TRUE(waitUntil([&] { return !trayIcon(); })) << "the icon stayed in the tray";
}

// Explorer tells every window when it has made a new taskbar, which has lost
// every icon: the program adds its icon again. It says the same when only the
// taskbar's scale changed, with the icon still there: the panel stays in the tray.
TEST_F(ShellUnderWine, TrayIconComesBackWhenTheTaskbarIsNew) {
  norvex_.emplace(wine_->run(windowsProgram(kNorvex), {}, "norvex.log"));
  const auto panel = openPanel("norvex.log");
  ASSERT_TRUE(panel);
  click(centreOf(placedIn(kMinimizeButton, *panel)));
  ASSERT_TRUE(waitUntil([&] { return trayIcon().has_value(); })) << "no tray icon";

  // Sent, so handled once the probe has its answer.
  const auto rescaled = wine_->runToEnd(windowsProgram(kProbe), {"taskbar-created"});
  ASSERT_TRUE(rescaled && rescaled->find("sent=1") != std::string::npos)
      << rescaled.value_or("(the probe failed)");
  EXPECT_FALSE(waitUntil([&] { return isViewable(panelWindow_); }, 2s))
      << "a new scale brought the panel out of the tray";
  EXPECT_TRUE(trayIcon().has_value()) << "a new scale lost the tray icon";

  const auto forgotten = wine_->runToEnd(windowsProgram(kProbe), {"forget-tray-icon"});
  ASSERT_TRUE(forgotten && forgotten->find("forgotten=1") != std::string::npos)
      << forgotten.value_or("(the probe failed)");
  ASSERT_TRUE(waitUntil([&] { return !trayIcon(); })) << "the icon stayed in the tray";

  const auto sent = wine_->runToEnd(windowsProgram(kProbe), {"taskbar-created"});
  ASSERT_TRUE(sent && sent->find("sent=1") != std::string::npos)
      << sent.value_or("(the probe failed)");
  std::optional<Rect> icon;
  ASSERT_TRUE(waitUntil([&] { return (icon = trayIcon()).has_value(); }))
      << "the icon did not come back";

  // It is the program's icon, and it still brings the panel back.
  click(centreOf(*icon));
  EXPECT_TRUE(waitUntil([&] { return isViewable(panelWindow_); }));
}

// A Windows program has no console: a fatal start-up error must reach the user
// in a message box, and the program ends with its code once it is answered.
TEST(FatalStartUpUnderWine, NoOpenGlShowsAMessageBoxThenExitsWithItsCode) {
  WineDesktop wine(freshArtifactsFolder(NORVEX_WINE_ARTIFACTS), {"-extension", "GLX"});
  std::optional<TargetWindow> target = wine.startTarget("Minecraft 1.7.10", 10, 300);
  ASSERT_TRUE(target && wine.activate(*target));
  ChildProcess norvex = wine.run(windowsProgram(kNorvex), {}, "norvex.log");
  // Insert opens the gate; the window then cannot get an OpenGL context.
  ASSERT_TRUE(wine.insertHeldByNorvex()) << "the keyboard hook was never installed";
  pressKey("Insert");
  std::optional<std::string> box;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto windows = findWindows("^Norvex$", true);
        if (!windows.empty()) box = windows.front();
        return box.has_value();
      },
      60s))
      << "no message box after one Insert";
  ASSERT_TRUE(norvex.running()) << "the program left before the box was answered";
  xdotool({"windowactivate", "--sync", *box, "key", "Return"});
  EXPECT_EQ(norvex.waitForExit(60s), std::optional<int>(kExitNoWindow));
  EXPECT_NE(readTextFile(wine.artifacts() + "/norvex.log").find("norvex: cannot create the window"),
            std::string::npos)
      << readTextFile(wine.artifacts() + "/norvex.log");
}

}  // namespace
}  // namespace norvex::test
