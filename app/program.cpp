#include "app/program.h"

#include <cassert>
#include <memory>
#include <string>
#include <utility>

#include "platform/diagnostics.h"
#include "platform/exit_codes.h"

namespace norvex {

void answerLaterCopy(ClickerState& state, Platform& platform) {
  state.insertPressed = true;
  platform.ringDoorbell(Doorbell::startGate);
}

Program::Program(Desktop desktop, PanelWindowMaker makeWindow)
    : desktop_(std::move(desktop)), makeWindow_(std::move(makeWindow)) {}

Program::~Program() {
  workers_.reset();
  if (desktopRequestThread_.joinable()) {
    desktop_.requests->stopListening();
    desktop_.platform->joinThread(desktopRequestThread_);
  }
}

int Program::run() {
  assert(!ran_ && "Program::run is called once");
  ran_ = true;
  // Two copies would both answer the toggle key and double every click. The
  // running copy shows its panel instead, which is all the user sees: a
  // message box on top of it would only be in the way.
  if (desktop_.requests->claimInstance() == InstanceClaim::alreadyRunning) {
    report(Severity::warning, "Norvex is already running");
    return kExitAlreadyRunning;
  }
  Platform& platform = *desktop_.platform;
  desktopRequestThread_ =
      platform.startThread(ThreadRole::desktopRequest, [this] { runDesktopRequestThread(); });
  // Made hidden now, the panel only has to be shown when it is asked for; a
  // window that cannot be made ends the program before anything has run.
  std::unique_ptr<PanelWindow> window;
  std::string whyNot;
  if (desktop_.shells->panelMadeBeforeInsert() &&
      !(window = makeWindow_(desktop_, state_, whyNot))) {
    report(Severity::fatal, "%s", whyNot.c_str());
    return kExitNoWindow;
  }
  workers_.emplace(state_, trace_, platform);
  switch (workers_->waitForStartGate()) {
    case StartGate::keyboardUnwatchable:
      // The keyboard hook has already said why it cannot watch the keyboard.
      return kExitKeyboardUnwatchable;
    case StartGate::endRequested:
      return kExitOk;
    case StartGate::opened:
      break;
  }
  if (!window && !(window = makeWindow_(desktop_, state_, whyNot))) {
    report(Severity::fatal, "%s", whyNot.c_str());
    return kExitNoWindow;
  }
  window->show();
  {
    std::lock_guard lock(windowMutex_);
    window_ = window.get();
    // Asked for while the window was being made.
    if (state_.endRequested) window_->shell().quitLater();
  }
  window->runFrameLoop();
  std::lock_guard lock(windowMutex_);
  window_ = nullptr;
  return kExitOk;
}

void Program::runDesktopRequestThread() {
  for (;;) {
    switch (desktop_.requests->waitForRequest()) {
      case DesktopRequest::showPanel:
        showPanel();
        break;
      case DesktopRequest::end:
        requestEnd();
        break;
      case DesktopRequest::stopped:
        return;
    }
  }
}

// A later copy's start: the start gate opens, and a panel already made comes
// out of the tray or the taskbar and to the front.
void Program::showPanel() {
  answerLaterCopy(state_, *desktop_.platform);
  std::lock_guard lock(windowMutex_);
  if (window_) window_->shell().showPanelLater();
}

void Program::requestEnd() {
  state_.endRequested = true;
  desktop_.platform->ringDoorbell(Doorbell::startGate);
  std::lock_guard lock(windowMutex_);
  if (window_) window_->shell().quitLater();
}

}  // namespace norvex
