#pragma once

#include "engine/state/clicker_state.h"
#include "platform/platform.h"

namespace norvex {

// Turns one keyboard event into the flags it stands for. Never blocks: every
// keystroke on the desktop may wait for it.
void handleKeyEvent(ClickerState& state, const KeyEvent& event);

// Thread body: watches every key-down on the desktop until the platform ends the hook.
// If the watch cannot be installed it reports why and raises
// keyboardHookFailed, so the start gate does not wait for ever.
void runKeyboardHookThread(ClickerState& state, Platform& platform);

}  // namespace norvex
