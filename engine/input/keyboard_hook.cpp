#include "engine/input/keyboard_hook.h"

#include <string>

#include "platform/diagnostics.h"

namespace norvex {

void handleKeyEvent(ClickerState& state, const KeyEvent& event) {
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

void runKeyboardHookThread(ClickerState& state, Platform& platform) {
  std::string whyNot;
  const bool installed = platform.runKeyboardHook(
      [&state](const KeyEvent& event) { handleKeyEvent(state, event); }, whyNot);
  if (installed) return;
  report(Severity::fatal, "cannot watch the keyboard: %s", whyNot.c_str());
  state.keyboardHookFailed = true;
}

}  // namespace norvex
