#include "engine/clicker/click_thread.h"

#include <algorithm>

#include "engine/clicker/click_random.h"
#include "engine/clicker/click_trace.h"
#include "engine/state/target_policy.h"
#include "platform/diagnostics.h"

namespace norvex {
namespace {

enum class RowsEnd {
  tableEnd,
  buttonUpOrOff,
  targetLeft,
  inventoryPause,
  releasedBeforePress,
};

class Clicker {
 public:
  Clicker(ClickerState& state, ClickWaitTrace& trace, Platform& platform)
      : state_(state),
        trace_(trace),
        platform_(platform),
        random_(static_cast<std::uint32_t>(platform.calendarSeconds())) {}

  // Every wait of this thread is on its schedule, so that a wake-up's lateness
  // shortens the next wait instead of slowing the rhythm.
  void run() {
    while (!state_.endRequested) {
      waitForNextPass();
      const bool burst = runPollPass();
      firstPassMade_ = true;
      if (!burst) continue;
      state_.burstRunning = true;
      runBurst();
      state_.burstRunning = false;
    }
  }

 private:
  // Settings are read at each use and clamped, so a bad value can never
  // divide by zero here.
  std::int32_t upScaleFactor() const { return kUpScaleFactorRange.clamp(state_.upScaleFactor); }
  std::int32_t jitterStrength() const { return kJitterStrengthRange.clamp(state_.jitterStrength); }
  std::int32_t blockhitChance() const { return kBlockhitChanceRange.clamp(state_.blockhitChance); }

  // With the clicker off no burst can start, so the pass only keeps the
  // published windows and the rights notice fresh, at a slower pace; switching
  // the clicker on rings for a pass at once.
  void waitForNextPass() {
    if (state_.clickerEnabled || !firstPassMade_)
      waitOnSchedule(ClickWait::pass, kClickPollIntervalMs);
    else
      waitForDoorbell(ClickWait::rest, kIdlePassIntervalMs);
  }

  // Refreshes the published windows; true when a burst may start.
  bool runPollPass() {
    const WindowHandle previous = target_;
    target_ = platform_.foregroundWindow();
    state_.foregroundWindow = target_;
    refreshGameWindows(target_ != previous);
    const bool accepted = isAcceptedTarget(state_, target_);
    noteTargetRights(accepted);
    wakePollThreadIfEdgesMatter();
    return accepted && state_.leftButtonDown;
  }

  // Reading every title is the pass's dearest part (on some systems a server
  // call each), and the game windows matter only as the window in front: they are
  // looked up again when it changes, and otherwise once a second, which is how
  // soon a retitled game shows.
  void refreshGameWindows(bool foregroundChanged) {
    const bool due =
        foregroundChanged || !state_.clickerEnabled || ++passesSinceLookup_ >= kPassesPerLookup;
    if (!due) return;
    passesSinceLookup_ = 0;
    const GameWindows games = findGameWindows(platform_);
    state_.minecraftWindow = games.minecraft;
    state_.lunarClientWindow = games.lunarClient;
  }

  // Input to a program with more rights never reaches this one, so neither
  // the toggle key nor the button would ever show a burst that could be
  // refused: the notice comes from the window's rights, whatever the buttons
  // read, and from a refused send. Asked once per window in front.
  void noteTargetRights(bool accepted) {
    if (target_ != rightsCheckedFor_) {
      rightsCheckedFor_ = target_;
      targetHasMoreRights_ =
          target_ != WindowHandle::none && platform_.windowHasMoreRights(target_);
    }
    showTargetRefuses(accepted && (targetHasMoreRights_ || target_ == refusedBy_));
  }

  // The panel may be behind the game, drawing only when woken.
  void showTargetRefuses(bool refuses) {
    if (state_.targetRefusesClicks == refuses) return;
    state_.targetRefusesClicks = refuses;
    platform_.ringDoorbell(Doorbell::panel);
  }

  // The poll thread of a backend that samples the buttons rests while no edge
  // can matter, so a button read as up may be stale. When this pass made an
  // edge matter, it is woken and answers with a fresh sample, so a press that
  // brought the game to the front starts its burst at this pass, not the next.
  void wakePollThreadIfEdgesMatter() {
    const bool matter = buttonEdgesMatter(state_);
    if (matter && !edgesMattered_ && !state_.leftButtonDown && platform_.samplesButtons()) {
      platform_.ringDoorbell(Doorbell::inputPollThread);
      waitForDoorbell(ClickWait::freshSample, kFreshSampleWaitMs);
    }
    edgesMattered_ = matter;
  }

  void runBurst() {
    while (state_.clickerEnabled && !state_.endRequested) {
      const RowsEnd end = playRows();
      if (end == RowsEnd::releasedBeforePress || end == RowsEnd::targetLeft) return;
      // Without this wait a held button in an open inventory would spin a core.
      if (end == RowsEnd::inventoryPause) waitOnSchedule(ClickWait::inventory, kInventoryRetestMs);
      if (!state_.leftButtonDown) return;
    }
  }

  RowsEnd playRows() {
    for (const ClickDelay& row : state_.clickDelays) {
      if (!state_.leftButtonDown || !state_.clickerEnabled || state_.endRequested) {
        platform_.stopClickSound();
        return RowsEnd::buttonUpOrOff;
      }
      // Alt+Tab or a popup: the clicks would land on a window the user has
      // left, at positions outside it. The next poll pass starts a new burst
      // once the window is back in front.
      if (platform_.foregroundWindow() != target_) {
        platform_.stopClickSound();
        return RowsEnd::targetLeft;
      }
      if (!state_.workInInventory && state_.inventoryOpen) return RowsEnd::inventoryPause;
      clickTimedOut_ = false;
      if (state_.leftPressPending) {
        playPendingPressRelease();
      } else if (!playRegularClick(row)) {
        return RowsEnd::releasedBeforePress;
      }
      if (!clickTimedOut_) runBlockhitStep();
    }
    return RowsEnd::tableEnd;
  }

  // Every wait of the thread goes through these two, which record it.
  void waitOnSchedule(ClickWait kind, std::int32_t waitMs) {
    trace_.record(kind, waitMs);
    platform_.sleepOnScheduleMs(waitMs);
  }
  void waitForDoorbell(ClickWait kind, std::int32_t maxMs) {
    trace_.record(kind, maxMs);
    platform_.waitForDoorbell(Doorbell::clickThread, maxMs);
  }

  std::int32_t drawMs(WaitDraw draw) { return random_.below(draw.spread) + draw.base; }

  void waitTrimmed(ClickWait kind, std::int32_t valueMs, WaitDraw trim) {
    waitOnSchedule(kind, trimmedWaitMs(valueMs, drawMs(trim)));
  }

  // The loop goes on as it was when refused: the game may be restarted
  // without rights while the button is still held. A message the game did not
  // take in time costs its click only (the press goes on to its release at
  // once, with no blockhit after it): a game hitches for a second or more while
  // loading, and the burst carries on with the rhythm's next click, so clicks
  // come back as soon as it answers. The backend keeps anything from piling up
  // behind it.
  void send(MouseMessage message) {
    const MessageDelivery delivery = platform_.sendMouseMessage(target_, message, messagePosition_);
    if (delivery == MessageDelivery::timedOut) clickTimedOut_ = true;
    const bool refused = delivery == MessageDelivery::refused;
    if (refused && !refusalReported_) {
      report(Severity::warning,
             "the game runs as administrator and refuses the clicks: run Norvex as "
             "administrator too");
      refusalReported_ = true;
    }
    refusedBy_ = refused ? target_ : WindowHandle::none;
    showTargetRefuses(refused || targetHasMoreRights_);
  }

  // False when the button was let go during the gap: no press goes out.
  bool playRegularClick(const ClickDelay& row) {
    waitTrimmed(ClickWait::gap, row.gapMs, gapTrim(upScaleFactor()));
    if (state_.jitterSimulation) runJitterStep();
    platform_.readCursor(messagePosition_);
    if (!state_.leftButtonDown) return false;
    send(MouseMessage::leftDown);
    if (!clickTimedOut_) {
      waitTrimmed(ClickWait::hold, row.holdMs, holdTrim(upScaleFactor()));
      platform_.readCursor(messagePosition_);
    }
    send(MouseMessage::leftUp);
    return true;
  }

  // Answers the physical press that started the burst with its release.
  void playPendingPressRelease() {
    waitOnSchedule(ClickWait::pendingRelease, drawMs(kPendingReleaseWait));
    platform_.readCursor(messagePosition_);
    send(MouseMessage::leftUp);
    // The release latch stays the poll thread's alone: had the button been let
    // go during the wait, a false here would hide the next press's edge from a
    // poll thread that only wakes when a button changes.
    state_.leftPressPending = false;
  }

  // The offset's sign follows from its drawn size.
  void runJitterStep() {
    platform_.readCursor(jitterBase_);
    const std::int32_t a = random_.below(jitterStrength());
    const std::int32_t b = random_.below(jitterStrength());
    const std::int32_t half = jitterStrength() / 2;
    const std::int32_t x = a <= half ? jitterBase_.x - a : jitterBase_.x + a;
    const std::int32_t y = b <= half ? jitterBase_.y - b : jitterBase_.y + b;
    platform_.moveCursor({x, y});
  }

  void runBlockhitStep() {
    if (!state_.blockhit) return;
    if (state_.holdRightClick && !state_.rightButtonDown) return;
    if (random_.below(100) >= blockhitChance()) return;
    if (state_.rightPressPending) {
      waitOnSchedule(ClickWait::blockhit, drawMs(kBlockhitPendingReleaseWait));
      platform_.readCursor(messagePosition_);
      send(MouseMessage::rightUp);
      state_.rightPressPending = false;
      return;
    }
    waitOnSchedule(ClickWait::blockhit, drawMs(kBlockhitWait));
    platform_.readCursor(messagePosition_);
    send(MouseMessage::rightDown);
    if (!clickTimedOut_) waitOnSchedule(ClickWait::blockhit, drawMs(kBlockhitWait));
    send(MouseMessage::rightUp);
  }

  ClickerState& state_;
  ClickWaitTrace& trace_;
  Platform& platform_;
  ClickRandom random_;
  WindowHandle target_ = WindowHandle::none;
  // Both keep their last reading; a failed read sends the previous position.
  ScreenPoint messagePosition_;
  ScreenPoint jitterBase_;
  bool refusalReported_ = false;  // said once per run
  WindowHandle rightsCheckedFor_ = WindowHandle::none;
  bool targetHasMoreRights_ = false;             // of rightsCheckedFor_
  WindowHandle refusedBy_ = WindowHandle::none;  // refused the last message sent
  bool edgesMattered_ = false;
  bool clickTimedOut_ = false;  // a message of this click was not taken in time
  bool firstPassMade_ = false;
  int passesSinceLookup_ = 0;
};

}  // namespace

void runClickThread(ClickerState& state, ClickWaitTrace& trace, Platform& platform) {
  Clicker(state, trace, platform).run();
}

}  // namespace norvex
