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

TEST(Win32Rules, OnlyAZeroWithAccessDeniedIsARefusedMessage) {
  const struct {
    const char* what;
    std::intptr_t result;
    std::uint32_t lastError;
    MessageDelivery delivery;
  } cases[] = {
      {"the game's handler answered 0", 0, 0, MessageDelivery::handedOver},
      {"the game's handler answered 1", 1, 0, MessageDelivery::handedOver},
      {"privilege isolation dropped it", 0, kErrorAccessDenied, MessageDelivery::refused},
      {"a window that has gone", 0, 1400, MessageDelivery::handedOver},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::deliveryFromSendMessage(c.result, c.lastError), c.delivery) << c.what;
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
