// Ends the process from main while every worker is still running a burst.
// Under AddressSanitizer this shows that nothing a worker reads is torn down
// by static destruction at exit.
#include <atomic>
#include <cstdio>
#include <thread>

#include "engine/start_workers.h"
#include "engine/state/clicker_state.h"

namespace norvex::test {
namespace {

// A desktop where the left button is always held over the game and every
// wait is cut to a yield, so the workers hammer shared state at exit.
class BusyDesktop final : public Platform {
 public:
  std::atomic<int> messagesSent{0};

  void sleepMs(std::int32_t) override { std::this_thread::yield(); }
  std::int64_t calendarSeconds() override { return 1; }
  bool isButtonDown(MouseButton) override { return true; }
  bool readCursor(ScreenPoint& point) override {
    point = {10, 10};
    return true;
  }
  void moveCursor(ScreenPoint) override {}
  WindowHandle foregroundWindow() override { return WindowHandle{1}; }
  void walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override {
    visit({WindowHandle{1}, 1, "Minecraft 1.7.10"});
  }
  MessageDelivery sendMouseMessage(WindowHandle, MouseMessage, ScreenPoint) override {
    ++messagesSent;
    return MessageDelivery::handedOver;
  }
  void startClickSound() override {}
  void stopClickSound() override {}
  bool windowHasMoreRights(WindowHandle) override { return false; }
  KeyboardHookEnd runKeyboardHook(const std::function<void(const KeyEvent&)>&,
                                  std::string&) override {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::string keyName(std::uint32_t) override { return {}; }
};

}  // namespace
}  // namespace norvex::test

int main() {
  using namespace norvex;
  using test::BusyDesktop;
  // Leaked on purpose, as the real backends are: the workers use it until the end.
  auto* desktop = new BusyDesktop;
  clickerState.insertPressed = true;
  clickerState.clickerEnabled = true;
  clickerState.jitterSimulation = true;
  clickerState.blockhit = true;
  clickerState.holdRightClick = false;
  std::optional<Workers> workers = startWorkers(clickerState, *desktop);
  if (!workers) return 1;
  while (desktop->messagesSent < 2'000) std::this_thread::yield();
  workers->detachAll();
  std::puts("returning from main while a burst runs");
  return 0;
}
