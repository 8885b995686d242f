// Ends the program from main while every worker is still running a burst:
// the workers stop and are joined before anything they use goes. Under the
// sanitizers this shows no worker outlives what it reads and nothing leaks.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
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
  // No rhythm to keep: each wait is a yield, so that the burst runs flat out.
  void sleepOnScheduleMs(std::int32_t) override { std::this_thread::yield(); }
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
    std::unique_lock lock(mutex_);
    hookEnded_.wait(lock, [this] { return hookEnding_; });
    return KeyboardHookEnd::ended;
  }
  void endKeyboardHook() override {
    {
      std::lock_guard lock(mutex_);
      hookEnding_ = true;
    }
    hookEnded_.notify_all();
  }
  std::string keyName(std::uint32_t) override { return {}; }

 private:
  std::mutex mutex_;
  std::condition_variable hookEnded_;
  bool hookEnding_ = false;  // guarded by mutex_
};

}  // namespace
}  // namespace norvex::test

int main() {
  using namespace norvex;
  using test::BusyDesktop;
  auto desktop = std::make_unique<BusyDesktop>();
  ClickerState state;
  ClickWaitTrace trace;
  state.insertPressed = true;
  state.clickerEnabled = true;
  state.jitterSimulation = true;
  state.blockhit = true;
  state.holdRightClick = false;
  std::optional<Workers> workers;
  workers.emplace(state, trace, *desktop);
  if (workers->waitForStartGate() != StartGate::opened) return 1;
  while (desktop->messagesSent < 2'000) std::this_thread::yield();
  std::puts("ending the workers while a burst runs");
  workers.reset();
  desktop.reset();
  return 0;
}
