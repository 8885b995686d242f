#pragma once

// The panel's window as the program's owner drives it: made hidden at the
// start (or, where the backend asks, once the start gate opens), shown when
// the gate opens, run until it closes, destroyed before the workers stop.

#include <functional>
#include <memory>
#include <string>

#include "engine/state/clicker_state.h"
#include "platform/desktop.h"
#include "platform/window_shell.h"

namespace norvex {

class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  // Its native side, for requests from other threads.
  virtual WindowShell& shell() = 0;
  // Puts the hidden window on the screen for the first time, where a first
  // show goes, in front and focused.
  virtual void show() = 0;
  // Runs frames until the window is asked to close.
  virtual void runFrameLoop() = 0;
};

// Makes the panel's window on the desktop; empty, with why, when it cannot.
using PanelWindowMaker = std::function<std::unique_ptr<PanelWindow>(
    Desktop& desktop, ClickerState& state, std::string& whyNot)>;

}  // namespace norvex
