#include "engine/input/input_poll.h"

#include "engine/state/target_policy.h"

namespace norvex {
namespace {

bool wantsClickSound(const ClickerState& state) {
  return state.playSound && state.clickerEnabled && isAcceptedTarget(state, state.foregroundWindow);
}

void takeLeftPressEdge(ClickerState& state, Platform& platform, PressSeen seen) {
  state.leftPressPending = true;
  state.leftReleased = false;
  if (seen == PressSeen::atOnce && wantsClickSound(state)) {
    platform.startClickSound();
    state.clickSoundStarted = true;
  }
}

void takeLeftReleaseEdge(ClickerState& state, Platform& platform) {
  state.leftPressPending = false;
  state.leftReleased = true;
  // A sound this press started is stopped even if the foreground has changed
  // since, or it would loop with no button held.
  if (wantsClickSound(state) || state.clickSoundStarted) platform.stopClickSound();
  state.clickSoundStarted = false;
}

void trackRightButton(ClickerState& state, bool down) {
  if (down) {
    if (state.rightReleased && !state.rightPressPending) {
      state.rightPressPending = true;
      state.rightReleased = false;
    }
  } else if (!state.rightReleased) {
    state.rightPressPending = false;
    state.rightReleased = true;
  }
}

}  // namespace

void runPollCycle(ClickerState& state, Platform& platform, PressSeen seen) {
  const bool rightDown = platform.isButtonDown(MouseButton::right);
  state.rightButtonDown = rightDown;
  const bool leftDown = platform.isButtonDown(MouseButton::left);
  state.leftButtonDown = leftDown;

  if (leftDown && state.leftReleased && !state.leftPressPending)
    takeLeftPressEdge(state, platform, seen);
  else if (!leftDown && !state.leftReleased)
    takeLeftReleaseEdge(state, platform);

  trackRightButton(state, rightDown);
}

void runInputPollThread(ClickerState& state, Platform& platform) {
  while (!state.endRequested) {
    if (platform.samplesButtons() && !buttonEdgesMatter(state)) {
      platform.waitForDoorbell(Doorbell::inputPollThread, kWaitForever);
      runPollCycle(state, platform, PressSeen::late);
      // The click thread that woke this one waits for the sample.
      platform.ringDoorbell(Doorbell::clickThread);
      continue;
    }
    platform.waitForButtonChange(kButtonWaitMaxMs);
    runPollCycle(state, platform);
  }
}

}  // namespace norvex
