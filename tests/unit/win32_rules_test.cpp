// The Win32 backend's decisions, with the answers Windows gives where Wine
// gives none: an elevated first copy, a game that runs as administrator.
#include "platform/win32/win32_rules.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(Win32Rules, ASendTellsARefusalFromAWindowThatHasGone) {
  const struct {
    const char* what;
    bool queued;
    std::uint32_t lastError;
    MessageDelivery delivery;
  } cases[] = {
      {"on its way to the game", true, 0, MessageDelivery::handedOver},
      {"privilege isolation dropped it", false, kErrorAccessDenied, MessageDelivery::refused},
      {"a window that has gone", false, 1400, MessageDelivery::handedOver},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::deliveryFromSendMessageCallback(c.queued, c.lastError), c.delivery) << c.what;
}

// One message at most on its way to a game that hitches: each row is a
// message the click thread asks for, what the game has done since, and what
// goes out. A press held back drops its release too; a release held back
// after its press went out goes first once the game answers.
TEST(Win32Rules, AtMostOneMessageIsOnItsWayAndNoPressFollowsAPressWithoutItsRelease) {
  using enum MouseMessage;
  using Step = win32::MessageInFlight::Step;
  enum class Game { takesInTime, stalls, answersLate, hung };
  struct Row {
    const char* why;
    MouseMessage asked;
    Game game;  // before the message (answersLate, hung) or as it goes (takesInTime, stalls)
    std::vector<MouseMessage> out;
  };
  const Row rows[] = {
      {"a click the game takes", leftDown, Game::takesInTime, {leftDown}},
      {"its release", leftUp, Game::takesInTime, {leftUp}},
      {"a press the game does not take in time", leftDown, Game::stalls, {leftDown}},
      {"its release waits: one in flight", leftUp, Game::stalls, {}},
      {"the next press is dropped while the game still hitches", leftDown, Game::stalls, {}},
      {"and its release with it", leftUp, Game::stalls, {}},
      {"the game answers: the owed release goes first",
       leftDown,
       Game::answersLate,
       {leftUp, leftDown}},
      {"back in rhythm", leftUp, Game::takesInTime, {leftUp}},
      {"a blockhit's press", rightDown, Game::takesInTime, {rightDown}},
      {"its release, not taken in time", rightUp, Game::stalls, {rightUp}},
      {"a press while that release is in flight is dropped", leftDown, Game::stalls, {}},
      {"its release too; nothing is owed", leftUp, Game::stalls, {}},
      {"answered: the next press goes alone", leftDown, Game::answersLate, {leftDown}},
      {"Windows judges the game hung: its release waits", leftUp, Game::hung, {}},
      {"and goes before the next press once it is not",
       leftDown,
       Game::answersLate,
       {leftUp, leftDown}},
  };
  win32::MessageInFlight flight;
  for (const Row& row : rows) {
    if (row.game == Game::answersLate) flight.taken();
    std::vector<MouseMessage> out;
    for (;;) {
      const Step step = flight.next(row.asked, row.game == Game::hung);
      if (step == Step::holdBack) break;
      const MouseMessage sent = step == Step::send ? row.asked : flight.owedRelease();
      out.push_back(sent);
      flight.sent(sent, row.game != Game::stalls);
      if (step == Step::send) break;
    }
    EXPECT_EQ(out, row.out) << row.why;
  }
}

// A window that is not per-monitor aware reads a sent point in its own space;
// this program reads the screen in physical pixels.
TEST(Win32Rules, AClientPointIsPutIntoTheTargetWindowsOwnScale) {
  using win32::DpiAwareness;
  const struct {
    const char* what;
    DpiAwareness awareness;
    std::uint32_t monitorDpi, systemDpi;
    std::int32_t physical, inWindow;
  } cases[] = {
      {"per-monitor aware: physical", DpiAwareness::perMonitor, 144, 96, 300, 300},
      {"unaware at 100 %", DpiAwareness::unaware, 96, 96, 300, 300},
      {"unaware at 150 %", DpiAwareness::unaware, 144, 144, 300, 200},
      {"unaware at 200 %", DpiAwareness::unaware, 192, 192, 301, 151},
      {"unaware at 125 %, rounded to nearest", DpiAwareness::unaware, 120, 120, 99, 79},
      {"unaware, left of the client area", DpiAwareness::unaware, 144, 144, -30, -20},
      {"system aware on a monitor of the system's scale", DpiAwareness::system, 144, 144, 300, 300},
      {"system aware at 150 % on a 100 % monitor", DpiAwareness::system, 96, 144, 200, 300},
      {"system aware at 100 % on a 200 % monitor", DpiAwareness::system, 192, 96, 400, 200},
      {"no monitor reading: as it is", DpiAwareness::unaware, 0, 96, 300, 300},
  };
  for (const auto& c : cases) {
    const std::uint32_t windowDpi = win32::dpiOfWindowSpace(c.awareness, c.monitorDpi, c.systemDpi);
    EXPECT_EQ(win32::toWindowSpace(c.physical, windowDpi, c.monitorDpi), c.inWindow) << c.what;
  }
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

// The first Insert through the hook, the hotkey or both, in either order, or a
// later copy's start in its place: the gate opens once, the hotkey is let go
// once the press is over, and the foreground right is held only for a panel
// still to come.
TEST(Win32Rules, TheFirstInsertOpensTheGateOnceWhicheverSeesItFirst) {
  using Seen = win32::FirstInsert::Seen;
  const struct {
    const char* what;
    std::vector<Seen> seen;
    int gateOpenings;  // by the backend itself; the hook's own key opens it otherwise
    bool gateOpen;     // by anyone: the hook's key, the backend, the program on a later copy
    bool released;
    int foregroundTakes;
  } cases[] = {
      {"the hook, then the hotkey", {Seen::hookDown, Seen::hotkey, Seen::hookUp}, 0, true, true, 1},
      {"the hotkey, then the hook", {Seen::hotkey, Seen::hookDown, Seen::hookUp}, 1, true, true, 1},
      {"only the hotkey (an elevated game in front)", {Seen::hotkey}, 1, true, true, 1},
      {"only the hook (the hotkey's message lost)",
       {Seen::hookDown, Seen::hookUp},
       0,
       true,
       true,
       0},
      {"the hook's press, not yet over", {Seen::hookDown}, 0, true, false, 0},
      {"a release of a key held since before the start", {Seen::hookUp}, 0, false, false, 0},
      {"nothing yet", {}, 0, false, false, 0},
      {"a later copy before any Insert: held for the panel to come",
       {Seen::laterCopy},
       0,
       true,
       true,
       1},
      {"a later copy, then Insert: the key is the game's",
       {Seen::laterCopy, Seen::hookDown, Seen::hookUp},
       0,
       true,
       true,
       1},
      {"a later copy once the panel exists: the panel takes its own right",
       {Seen::hookDown, Seen::hookUp, Seen::laterCopy},
       0,
       true,
       true,
       0},
      {"a later copy while Insert is down",
       {Seen::hookDown, Seen::laterCopy, Seen::hookUp},
       0,
       true,
       true,
       0},
      {"the hotkey, then a later copy", {Seen::hotkey, Seen::laterCopy}, 1, true, true, 1},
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
      gateOpen = gateOpen || step.openGate || seen == Seen::hookDown || seen == Seen::laterCopy;
    }
    EXPECT_EQ(openings, c.gateOpenings) << c.what;
    EXPECT_EQ(gateOpen, c.gateOpen) << c.what;
    EXPECT_EQ(releases, c.released ? 1 : 0) << c.what;
    EXPECT_EQ(first.released(), c.released) << c.what;
    EXPECT_EQ(takes, c.foregroundTakes) << c.what;
    EXPECT_EQ(first.wantsHotkey(), !gateOpen) << c.what;
  }
}

// The holder is made once, hidden, when the hotkey is claimed, so that a
// right only has to ask it to the front; it goes with the hold or with the hotkey.
TEST(Win32Rules, TheForegroundHolderIsReadyBeforeTheRightAndGoesAfterIt) {
  using enum win32::HolderEvent;
  using win32::HolderState;
  struct Row {
    const char* why;
    win32::HolderEvent event;
    HolderState after;
    const char* actions;  // m: make, t: take the foreground, d: destroy
  };
  const std::vector<std::vector<Row>> runs = {
      {{"claimed: made hidden", hotkeyClaimed, HolderState::ready, "m"},
       {"claimed again after a renewal: the same one", hotkeyClaimed, HolderState::ready, ""},
       {"the hotkey's right: only asked to the front", foregroundRight, HolderState::holding, "t"},
       {"let go while holding: it holds on", hotkeyReleased, HolderState::holding, ""},
       {"the panel is active", holdEnded, HolderState::none, "d"}},
      {{"claimed", hotkeyClaimed, HolderState::ready, "m"},
       {"Insert seen only by the hook: not needed", hotkeyReleased, HolderState::none, "d"},
       {"a stray end of hold", holdEnded, HolderState::none, ""}},
      {{"a later copy's right, the hotkey never claimed", foregroundRight, HolderState::holding,
        "mt"},
       {"time is up without a panel", holdEnded, HolderState::none, "d"}},
      {{"claimed", hotkeyClaimed, HolderState::ready, "m"},
       {"the program ends", hookEnded, HolderState::none, "d"},
       {"and again", hookEnded, HolderState::none, ""}},
  };
  for (const auto& run : runs) {
    HolderState state = HolderState::none;
    for (const Row& row : run) {
      const win32::HolderStep step = win32::holderStep(state, row.event);
      std::string actions;
      if (step.make) actions += 'm';
      if (step.takeForeground) actions += 't';
      if (step.destroy) actions += 'd';
      EXPECT_EQ(step.next, row.after) << row.why;
      EXPECT_EQ(actions, row.actions) << row.why;
      state = step.next;
    }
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
}

// Each row: the tray events of version 4 up to a WM_CONTEXTMENU, and whether
// the keyboard asked for that menu.
TEST(Win32Rules, ATrayMenuAskedForWithTheMouseFollowsItsRightButtonUp) {
  using namespace win32;
  const struct {
    const char* what;
    std::vector<std::uint32_t> events;
    bool byKeyboard;
  } cases[] = {
      {"a right click", {kWmRButtonDown, kWmRButtonUp, kWmContextMenu}, false},
      {"a right click with the pointer moving",
       {kWmRButtonDown, kWmMouseMove, kWmRButtonUp, kWmMouseMove, kWmContextMenu},
       false},
      {"Shift+F10 on the icon", {kWmContextMenu}, true},
      {"the menu key after a click elsewhere",
       {kWmRButtonDown, kWmRButtonUp, kWmContextMenu, kWmContextMenu},
       true},
      {"the menu key after a left click",
       {kWmLButtonDown, kWmLButtonUp, kNinSelect, kWmContextMenu},
       true},
      {"the menu key after a right press that never came up",
       {kWmRButtonUp, kNinKeySelect, kWmContextMenu},
       true},
  };
  for (const auto& c : cases) {
    TrayMenuSource source;
    for (const std::uint32_t event : c.events) source.seen(event);
    EXPECT_EQ(source.openedByKeyboard(), c.byKeyboard) << c.what;
  }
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
