#pragma once

// The program's one owner: the desktop's record, the clicker's state and the
// click thread's record of its waits, the thread that answers the desktop's
// requests, the workers and the window, made in that order and torn down in
// the reverse one.

#include <mutex>
#include <optional>
#include <thread>

#include "engine/clicker/click_trace.h"
#include "engine/start_workers.h"
#include "engine/state/clicker_state.h"
#include "platform/desktop.h"
#include "ui/panel_window.h"

namespace norvex {

class Program {
 public:
  Program(Desktop desktop, PanelWindowMaker makeWindow);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program's life on its main thread: the one-copy claim, the workers,
  // the start gate, then the window until it closes or the desktop asks the
  // program to end. Returns the exit code. Called once (asserted).
  int run();

  // What the workers were handed, for tests that look inside.
  const ClickerState& state() const { return state_; }

 private:
  // Thread body: answers the desktop's requests until stopListening.
  void runDesktopRequestThread();
  void showPanel();
  // Ends as closing the panel does, from whatever point the program is at.
  void requestEnd();

  Desktop desktop_;
  ClickerState state_;
  ClickWaitTrace trace_;
  const PanelWindowMaker makeWindow_;
  bool ran_ = false;
  std::thread desktopRequestThread_;
  std::optional<Workers> workers_;
  std::mutex windowMutex_;
  PanelWindow* window_ = nullptr;  // guarded by windowMutex_; set while the frame loop runs
};

// What a later copy's start means to the running one: the user is looking for
// the panel, so it opens the start gate as Insert would.
void answerLaterCopy(ClickerState& state, Platform& platform);

}  // namespace norvex
