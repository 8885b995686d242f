#include "engine/input/keyboard_hook.h"

#include <string>

#include "platform/diagnostics.h"
#include "platform/key_codes.h"

namespace norvex {

void handleKeyEvent(ClickerState& state, const KeyEvent& event) {
  if (event.startGateOnly) {
    state.insertPressed = true;
    return;
  }
  // System keys arrive with Alt held; neither they nor key-ups count.
  if (!event.keyDown || event.systemKey) return;

  if (!state.insertPressed) state.insertPressed = event.virtualKey == kVkInsert;

  if (state.capturingToggleKey) {
    state.toggleKeyScanCode = event.scanCode;
    state.capturingToggleKey = false;
    return;
  }
  if (event.scanCode == state.toggleKeyScanCode) {
    state.clickerEnabled = !state.clickerEnabled;
    return;
  }
  if (event.virtualKey == kVkE)
    state.inventoryOpen = !state.inventoryOpen;
  else if (event.virtualKey == kVkEscape)
    state.inventoryOpen = false;
}

// The click and poll threads rest while the clicker is off: switching it
// wakes them. The start gate's waiter sleeps until the gate opens. A panel
// behind the game draws only when woken, and would show the old status.
void handleKeyEventAndWake(ClickerState& state, Platform& platform, const KeyEvent& event) {
  const bool wasEnabled = state.clickerEnabled;
  const bool wasOpen = state.insertPressed;
  const bool wasCapturing = state.capturingToggleKey;
  handleKeyEvent(state, event);
  if (state.insertPressed && !wasOpen) platform.ringDoorbell(Doorbell::startGate);
  if (wasCapturing && !state.capturingToggleKey) platform.ringDoorbell(Doorbell::panel);
  if (state.clickerEnabled == wasEnabled) return;
  platform.ringDoorbell(Doorbell::clickThread);
  platform.ringDoorbell(Doorbell::inputPollThread);
  platform.ringDoorbell(Doorbell::panel);
}

void runKeyboardHookThread(ClickerState& state, Platform& platform) {
  std::string whyNot;
  const auto onKey = [&state, &platform](const KeyEvent& event) {
    handleKeyEventAndWake(state, platform, event);
  };
  KeyboardHookEnd end = platform.runKeyboardHook(onKey, whyNot);
  // A hook the system may have dropped is installed again, or Insert and the
  // toggle key would go deaf until a restart.
  while (end == KeyboardHookEnd::lost && !state.endRequested)
    end = platform.runKeyboardHook(onKey, whyNot);
  if (end != KeyboardHookEnd::cannotInstall) return;
  report(Severity::fatal, "cannot watch the keyboard: %s", whyNot.c_str());
  state.keyboardHookFailed = true;
  platform.ringDoorbell(Doorbell::startGate);
}

}  // namespace norvex
