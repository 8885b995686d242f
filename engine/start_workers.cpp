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
      "KeyboardHookThread", [&state, &platform] { KeyboardHookThread(state, platform); });
  workers.inputPollThread = platform.startThread(
      "InputPollThread", [&state, &platform] { InputPollThread(state, platform); });

  while (!state.insertPressed) {
    if (state.keyboardHookFailed) {
      workers.detachAll();
      return std::nullopt;
    }
    platform.sleepMs(kStartGatePollMs);
  }

  workers.clickThread =
      platform.startThread("ClickThread", [&state, &platform] { ClickThread(state, platform); });
  return workers;
}

}  // namespace norvex
