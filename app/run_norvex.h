#pragma once

#include <functional>

#include "engine/state/clicker_state.h"
#include "platform/desktop.h"

namespace norvex {

// The window's part of the program's life, from the open start gate until the
// window closes; returns the exit code.
using MainWindowRun = std::function<int(ClickerState& state, Desktop& desktop)>;

// The program's life on its main thread, after the backend is up: the one-copy
// claim, the workers, the start gate, then the window until it closes.
// Returns the exit code.
int runNorvex(Desktop& desktop, ClickerState& state, const MainWindowRun& runMainWindow);

// What a later copy's start means to the running one: the user is looking for
// the panel, so it opens the start gate as Insert would.
void answerLaterCopy(ClickerState& state);

}  // namespace norvex
