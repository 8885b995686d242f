#include "engine/start_workers.h"

#include "engine/clicker/click_thread.h"
#include "engine/input/input_poll.h"
#include "engine/input/keyboard_hook.h"

namespace norvex {

void Workers::detachAll() {
  for (std::thread* worker : {&keyboardHookThread, &inputPollThread, &clickThread})
    if (worker->joinable()) worker->detach();
}

std::optional<Workers> startWorkers(ClickerState& state, Platform& platform) {
  Workers workers;
  workers.keyboardHookThread = platform.startThread(
      "KeyboardHookThread", [&state, &platform] { runKeyboardHookThread(state, platform); });
  workers.inputPollThread = platform.startThread(
      "InputPollThread", [&state, &platform] { runInputPollThread(state, platform); });

  while (!state.insertPressed) {
    if (state.keyboardHookFailed) {
      workers.detachAll();
      return std::nullopt;
    }
    platform.sleepMs(kStartGatePollMs);
  }

  workers.clickThread =
      platform.startThread("ClickThread", [&state, &platform] { runClickThread(state, platform); });
  // The window is set up only once the click thread has made its first window
  // calls: under Wine, those calls racing GLFW's first device context can
  // deadlock inside Wine's own one-time set-up.
  while (!state.clickThreadStarted) platform.sleepMs(kClickThreadStartPollMs);
  return workers;
}

}  // namespace norvex
