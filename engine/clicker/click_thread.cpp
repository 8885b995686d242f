#include "engine/clicker/click_thread.h"

#include <algorithm>

#include "engine/clicker/click_random.h"
#include "engine/clicker/click_trace.h"
#include "engine/state/target_policy.h"

namespace norvex {
namespace {

enum class RowsEnd { tableEnd, buttonUpOrOff, targetLeft, inventoryPause, releasedBeforePress };

class Clicker {
 public:
  Clicker(ClickerState& state, Platform& platform)
      : state_(state),
        platform_(platform),
        random_(static_cast<std::uint32_t>(platform.calendarSeconds())) {}

  // Every wait of this thread is on its schedule, so that a wake-up's lateness
  // shortens the next wait instead of slowing the rhythm.
  [[noreturn]] void run() {
    for (;;) {
      platform_.sleepOnScheduleMs(kClickPollIntervalMs);
      const bool burst = runPollPass();
      state_.clickThreadStarted = true;
      if (burst) runBurst();
    }
  }

 private:
  // Settings are read at each use and clamped, so a bad value can never
  // divide by zero here.
  std::int32_t upScaleFactor() const { return kUpScaleFactorRange.clamp(state_.upScaleFactor); }
  std::int32_t jitterStrength() const { return kJitterStrengthRange.clamp(state_.jitterStrength); }
  std::int32_t blockhitChance() const { return kBlockhitChanceRange.clamp(state_.blockhitChance); }

  // Refreshes the published windows; true when a burst may start.
  bool runPollPass() {
    target_ = platform_.foregroundWindow();
    state_.foregroundWindow = target_;
    state_.minecraftWindow = findWindowByTitle(platform_, "Minecraft 1.7").window;
    state_.lunarClientWindow = findWindowByTitle(platform_, "Lunar Client").window;
    return isAcceptedTarget(state_, target_) && state_.leftButtonDown;
  }

  void runBurst() {
    for (;;) {
      if (!state_.clickerEnabled) return;
      const RowsEnd end = playRows();
      if (end == RowsEnd::releasedBeforePress || end == RowsEnd::targetLeft) return;
      // Without this wait a held button in an open inventory would spin a core.
      if (end == RowsEnd::inventoryPause) platform_.sleepOnScheduleMs(kInventoryRetestMs);
      if (!state_.leftButtonDown) return;
    }
  }

  RowsEnd playRows() {
    for (const ClickDelay& row : state_.clickDelays) {
      if (!state_.leftButtonDown || !state_.clickerEnabled) {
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
      if (state_.leftPressPending) {
        playPendingPressRelease();
      } else if (!playRegularClick(row)) {
        return RowsEnd::releasedBeforePress;
      }
      runBlockhitStep();
    }
    return RowsEnd::tableEnd;
  }

  void waitTrimmed(ClickWait kind, std::int32_t valueMs, std::int32_t trimMs) {
    const std::int32_t waitMs = valueMs > trimMs ? valueMs - trimMs : valueMs;
    traceClickWait(kind, waitMs);
    platform_.sleepOnScheduleMs(waitMs);
  }

  void waitDrawn(ClickWait kind, std::int32_t waitMs) {
    traceClickWait(kind, waitMs);
    platform_.sleepOnScheduleMs(waitMs);
  }

  void send(MouseMessage message) {
    platform_.sendMouseMessage(target_, message, messagePosition_);
  }

  // False when the button was let go during the gap: no press goes out.
  bool playRegularClick(const ClickDelay& row) {
    std::int32_t u = upScaleFactor();
    waitTrimmed(ClickWait::gap, row.gapMs, random_.below(u + 18) + 10 + u / 2);
    if (state_.jitterSimulation) runJitterStep();
    platform_.readCursor(messagePosition_);
    if (!state_.leftButtonDown) return false;
    send(MouseMessage::leftDown);
    u = upScaleFactor();
    waitTrimmed(ClickWait::hold, row.holdMs, random_.below(u + 14) + 5 + u / 2);
    platform_.readCursor(messagePosition_);
    send(MouseMessage::leftUp);
    return true;
  }

  // Answers the physical press that started the burst with its release.
  void playPendingPressRelease() {
    waitDrawn(ClickWait::pendingRelease, random_.below(50) + 30);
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
      waitDrawn(ClickWait::blockhit, random_.below(15) + 10);
      platform_.readCursor(messagePosition_);
      send(MouseMessage::rightUp);
      state_.rightPressPending = false;
      return;
    }
    waitDrawn(ClickWait::blockhit, random_.below(70) + 25);
    platform_.readCursor(messagePosition_);
    send(MouseMessage::rightDown);
    waitDrawn(ClickWait::blockhit, random_.below(70) + 25);
    send(MouseMessage::rightUp);
  }

  ClickerState& state_;
  Platform& platform_;
  ClickRandom random_;
  WindowHandle target_ = WindowHandle::none;
  // Both keep their last reading; a failed read sends the previous position.
  ScreenPoint messagePosition_;
  ScreenPoint jitterBase_;
};

}  // namespace

void runClickThread(ClickerState& state, Platform& platform) {
  Clicker(state, platform).run();
}

}  // namespace norvex
