// The Win32 backend's decisions, with the answers Windows gives where Wine
// gives none: an elevated first copy, a game that runs as administrator.
#include "platform/win32/win32_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvex::test {
namespace {

using win32::kErrorAccessDenied;
using win32::kErrorAlreadyExists;

TEST(Win32Rules, TheRunningCopysMutexDecidesWhetherAnotherCopyRuns) {
  constexpr std::uint32_t kInvalidHandle = 6;  // the name taken by another kind of object
  const struct {
    const char* what;
    bool gotHandle;
    std::uint32_t lastError;
    InstanceClaim claim;
  } cases[] = {
      {"made it", true, 0, InstanceClaim::claimed},
      {"opened a copy's mutex", true, kErrorAlreadyExists, InstanceClaim::alreadyRunning},
      {"an elevated copy's, from a copy without rights", false, kErrorAccessDenied,
       InstanceClaim::alreadyRunning},
      {"no mutex at all: runs as if alone", false, kInvalidHandle, InstanceClaim::claimed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::claimFromCreateMutex(c.gotHandle, c.lastError), c.claim) << c.what;
}

TEST(Win32Rules, ASendTellsATimeOutFromARefusal) {
  const struct {
    const char* what;
    bool answered;
    std::uint32_t lastError;
    MessageDelivery delivery;
  } cases[] = {
      {"the game took it", true, 0, MessageDelivery::handedOver},
      {"privilege isolation dropped it", false, kErrorAccessDenied, MessageDelivery::refused},
      {"the game did not answer in time, or hangs", false, win32::kErrorTimeout,
       MessageDelivery::timedOut},
      {"a window that has gone", false, 1400, MessageDelivery::handedOver},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::deliveryFromSendMessageTimeout(c.answered, c.lastError), c.delivery) << c.what;
}

// lParam is the point in the window's client area, as signed 16-bit words;
// wParam the buttons down once the message has happened.
TEST(Win32Rules, ButtonMessagesCarryTheClientPointAndTheButtonsTheyLeaveDown) {
  EXPECT_EQ(win32::packClientPoint(10, 20), 0x0014000Au);
  EXPECT_EQ(win32::packClientPoint(-1, 5), 0x0005FFFFu) << "left of the client area";
  EXPECT_EQ(win32::packClientPoint(3, -2), 0xFFFE0003u) << "above it";
  EXPECT_EQ(win32::buttonFlagsFor(MouseMessage::leftDown), win32::kMkLButton);
  EXPECT_EQ(win32::buttonFlagsFor(MouseMessage::leftUp), 0u);
  EXPECT_EQ(win32::buttonFlagsFor(MouseMessage::rightDown), win32::kMkRButton);
  EXPECT_EQ(win32::buttonFlagsFor(MouseMessage::rightUp), 0u);
}

// The first Insert through the hook, the hotkey or both, in either order:
// the gate opens once and the hotkey is let go once the press is over.
TEST(Win32Rules, TheFirstInsertOpensTheGateOnceWhicheverSeesItFirst) {
  using Seen = win32::FirstInsert::Seen;
  const struct {
    const char* what;
    std::vector<Seen> seen;
    int gateOpenings;  // by the backend itself; the hook's own key opens it otherwise
    bool hookSawIt;
    bool released;
    int foregroundTakes;
  } cases[] = {
      {"the hook, then the hotkey", {Seen::hookDown, Seen::hotkey, Seen::hookUp}, 0, true, true, 1},
      {"the hotkey, then the hook", {Seen::hotkey, Seen::hookDown, Seen::hookUp}, 1, true, true, 1},
      {"only the hotkey (an elevated game in front)", {Seen::hotkey}, 1, false, true, 1},
      {"only the hook (the hotkey's message lost)",
       {Seen::hookDown, Seen::hookUp},
       0,
       true,
       true,
       0},
      {"the hook's press, not yet over", {Seen::hookDown}, 0, true, false, 0},
      {"a release of a key held since before the start", {Seen::hookUp}, 0, false, false, 0},
      {"nothing yet", {}, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    win32::FirstInsert first;
    int openings = 0, releases = 0, takes = 0;
    bool gateOpen = false;
    for (const Seen seen : c.seen) {
      const auto step = first.on(seen);
      openings += step.openGate;
      releases += step.releaseHotkey;
      takes += step.takeForeground;
      gateOpen = gateOpen || step.openGate || seen == Seen::hookDown;
    }
    EXPECT_EQ(openings, c.gateOpenings) << c.what;
    EXPECT_EQ(gateOpen, c.hookSawIt || c.gateOpenings > 0) << c.what;
    EXPECT_EQ(releases, c.released ? 1 : 0) << c.what;
    EXPECT_EQ(first.released(), c.released) << c.what;
    EXPECT_EQ(takes, c.foregroundTakes) << c.what;
    EXPECT_EQ(first.wantsHotkey(), !gateOpen) << c.what;
  }
}

TEST(Win32Rules, AThrottlingFlagTheSystemDoesNotKnowIsDroppedAndTheRestAskedAgain) {
  using win32::kThrottleExecutionSpeed;
  using win32::kThrottleIgnoreTimerResolution;
  constexpr std::uint32_t both = kThrottleExecutionSpeed | kThrottleIgnoreTimerResolution;
  const struct {
    const char* what;
    std::uint32_t mask;
    std::uint32_t lastError;
    std::uint32_t retry;
  } cases[] = {
      {"Windows 10 knows no timer flag", both, win32::kErrorInvalidParameter,
       kThrottleExecutionSpeed},
      {"refused again without it: nothing left to ask", kThrottleExecutionSpeed,
       win32::kErrorInvalidParameter, 0},
      {"refused for another reason", both, kErrorAccessDenied, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::throttlingRetryAfter(c.mask, c.lastError), c.retry) << c.what;
  // Said once when refused; not where the system knows no such request.
  EXPECT_TRUE(win32::throttlingRefusalMatters(win32::kErrorInvalidParameter));
  EXPECT_TRUE(win32::throttlingRefusalMatters(kErrorAccessDenied));
  EXPECT_FALSE(win32::throttlingRefusalMatters(win32::kErrorInvalidFunction));
  EXPECT_FALSE(win32::throttlingRefusalMatters(win32::kErrorCallNotImplemented));
}

TEST(Win32Rules, AWindowHasMoreRightsAtAHigherLevelOrWhenItsTokenIsRefused) {
  using win32::TokenReading;
  const struct {
    const char* what;
    TokenReading window;
    bool moreRights;
  } cases[] = {
      {"the same level", {true, 0, win32::kIntegrityMedium}, false},
      {"an elevated game", {true, 0, win32::kIntegrityHigh}, true},
      {"a game run lower", {true, 0, 0x1000}, false},
      {"its process or token refused", {false, kErrorAccessDenied, 0}, true},
      {"the window has gone", {false, 1400, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::hasMoreRights(c.window, win32::kIntegrityMedium), c.moreRights) << c.what;
}

TEST(Win32Rules, TheKeyboardHookIsRenewedWhenItsThreadWasHeldUpOrAfterAWhile) {
  using win32::keyboardHookMayBeLost;
  const struct {
    const char* what;
    std::int64_t asked, took, keyLate, installedFor;
    bool renew;
  } cases[] = {
      {"a wait that ended on time", 1000, 1003, 0, 5000, false},
      {"a wait that ended a quarter second late", 1000, 1250, 0, 5000, true},
      {"the machine was suspended", 1000, 60000, 0, 5000, true},
      {"a key that reached it late", 1000, 1000, 400, 5000, true},
      {"keys on time", 1000, 1000, 20, 5000, false},
      {"long installed", 1000, 1000, 0, win32::kHookRenewalMs, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keyboardHookMayBeLost(c.asked, c.took, c.keyLate, c.installedFor), c.renew) << c.what;
}

// A key's lateness is read once its handler has run: a stall inside the
// handler counts as one before it would.
TEST(Win32Rules, AKeyIsLateByWhenItsCallEndedNotWhenItBegan) {
  const struct {
    const char* what;
    std::uint32_t stamped, answered;
    bool renew;
  } cases[] = {
      {"on time", 5000, 5010, false},
      {"on time into a handler that stalled", 5000, 5400, true},
      {"across the tick count's wrap", 0xFFFFFF00u, 0x00000050u, true},
      {"across the wrap, on time", 0xFFFFFFF0u, 0x00000004u, false},
  };
  for (const auto& c : cases) {
    const std::int64_t late = win32::keyAnsweredLateMs(c.stamped, c.answered);
    EXPECT_EQ(win32::keyboardHookMayBeLost(1000, 1000, late, 5000), c.renew) << c.what;
  }
}

TEST(Win32Rules, TheTrayMenusAnswerExitsOrGivesTheFocusBackToTheIcon) {
  using win32::TrayMenuAction;
  const struct {
    const char* what;
    std::uintptr_t command;
    bool byKeyboard;
    TrayMenuAction action;
  } cases[] = {
      {"Exit, by mouse (either button)", win32::kTrayExitCommand, false, TrayMenuAction::exit},
      {"Exit, by keyboard", win32::kTrayExitCommand, true, TrayMenuAction::exit},
      {"cancelled with Escape after Shift+F10", 0, true, TrayMenuAction::focusIcon},
      {"cancelled by a click elsewhere", 0, false, TrayMenuAction::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::trayMenuActionFor(c.command, c.byKeyboard), c.action) << c.what;
  EXPECT_FALSE(win32::trayMenuOpenedByKeyboard(300, 700, 300, 700)) << "anchored at the pointer";
  EXPECT_TRUE(win32::trayMenuOpenedByKeyboard(1800, 1060, 300, 700)) << "anchored at the icon";
}

TEST(Win32Rules, TrayEventsOpenThePanelOrTheMenuFromMouseAndKeyboard) {
  using win32::TrayAction;
  const struct {
    const char* what;
    std::uint32_t event;
    bool version4;
    TrayAction action;
  } cases[] = {
      {"v4: a click", win32::kNinSelect, true, TrayAction::restore},
      {"v4: Enter or Space on the icon", win32::kNinKeySelect, true, TrayAction::restore},
      {"v4: a right click, Shift+F10 or the menu key", win32::kWmContextMenu, true,
       TrayAction::openMenu},
      {"v4: the raw button-up before NIN_SELECT", win32::kWmLButtonUp, true, TrayAction::none},
      {"v4: the raw right button-up before WM_CONTEXTMENU", win32::kWmRButtonUp, true,
       TrayAction::none},
      {"old: a click", win32::kWmLButtonUp, false, TrayAction::restore},
      {"old: a right press", win32::kWmRButtonDown, false, TrayAction::openMenu},
      {"old: a right release", win32::kWmRButtonUp, false, TrayAction::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::trayActionFor(c.event, c.version4), c.action) << c.what;
}

TEST(Win32Rules, ANewTaskbarKeepsTheIconAndBringsThePanelOutOnlyWhenNothingWorks) {
  using win32::TaskbarStep;
  const auto run = [](bool modifies, bool adds) {
    std::vector<TaskbarStep> steps;
    for (TaskbarStep step = TaskbarStep::modify; step != TaskbarStep::done;) {
      steps.push_back(step);
      const bool worked = step == TaskbarStep::modify ? modifies
                          : step == TaskbarStep::add  ? adds
                                                      : true;
      step = win32::nextTaskbarStep(step, worked);
    }
    return steps;
  };
  // The scale changed: the icon lives on and takes the new image.
  EXPECT_EQ(run(true, false), std::vector<TaskbarStep>{TaskbarStep::modify});
  // Explorer restarted: the icon is gone and goes in again.
  EXPECT_EQ(run(false, true), (std::vector<TaskbarStep>{TaskbarStep::modify, TaskbarStep::add}));
  EXPECT_EQ(run(false, false), (std::vector<TaskbarStep>{TaskbarStep::modify, TaskbarStep::add,
                                                         TaskbarStep::restorePanel}));
}

TEST(Win32Rules, TheHookOutranksTheClickerWhichOutranksOrdinaryThreads) {
  using win32::threadPriorityFor;
  EXPECT_EQ(threadPriorityFor(ThreadRole::keyboardHook), win32::kPriorityTimeCritical);
  EXPECT_EQ(threadPriorityFor(ThreadRole::click), win32::kPriorityAboveNormal);
  EXPECT_EQ(threadPriorityFor(ThreadRole::inputPoll), win32::kPriorityAboveNormal);
  EXPECT_EQ(threadPriorityFor(ThreadRole::desktopRequest), win32::kPriorityNormal);
}

}  // namespace
}  // namespace norvex::test
