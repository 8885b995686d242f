#include "engine/start_workers.h"

#include "engine/clicker/click_thread.h"
#include "engine/input/input_poll.h"
#include "engine/input/keyboard_hook.h"

namespace norvex {

Workers::Workers(ClickerState& state, ClickWaitTrace& trace, Platform& platform)
    : state_(state), trace_(trace), platform_(platform) {
  keyboardHookThread_ = platform.startThread(
      ThreadRole::keyboardHook, [&state, &platform] { runKeyboardHookThread(state, platform); });
  inputPollThread_ = platform.startThread(
      ThreadRole::inputPoll, [&state, &platform] { runInputPollThread(state, platform); });
}

Workers::~Workers() {
  state_.endRequested = true;
  platform_.ringDoorbell(Doorbell::startGate);
  platform_.endKeyboardHook();
  platform_.ringDoorbell(Doorbell::clickThread);
  platform_.ringDoorbell(Doorbell::inputPollThread);
  for (std::thread* worker : {&clickThread_, &inputPollThread_, &keyboardHookThread_})
    if (worker->joinable()) platform_.joinThread(*worker);
  // A press still held when the program ends would otherwise loop its sound on.
  platform_.stopClickSound();
}

StartGate Workers::waitForStartGate() {
  while (!state_.insertPressed) {
    if (state_.keyboardHookFailed) return StartGate::keyboardUnwatchable;
    if (state_.endRequested) return StartGate::endRequested;
    platform_.waitForDoorbell(Doorbell::startGate, kWaitForever);
  }
  clickThread_ = platform_.startThread(ThreadRole::click,
                                       [this] { runClickThread(state_, trace_, platform_); });
  return StartGate::opened;
}

}  // namespace norvex
