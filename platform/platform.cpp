#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace norvex {

const char* threadName(ThreadRole role) {
  switch (role) {
    case ThreadRole::keyboardHook:
      return "KeyboardHookThread";
    case ThreadRole::inputPoll:
      return "InputPollThread";
    case ThreadRole::click:
      return "ClickThread";
    case ThreadRole::desktopRequest:
      return "DesktopRequestThread";
    case ThreadRole::buttonWatch:
      return "ButtonWatch";
    case ThreadRole::windowWatch:
      return "WindowWatch";
    case ThreadRole::clickSound:
      return "ClickSound";
    case ThreadRole::trayIcon:
      return "TrayIcon";
    case ThreadRole::trayItem:
      return "SniTray";
  }
  return "Worker";
}

std::thread Platform::startThread(ThreadRole, std::function<void()> body) {
  return std::thread(std::move(body));
}

void Platform::joinThread(std::thread& thread) {
  thread.join();
}

void Platform::waitForButtonChange(std::int32_t maxMs) {
  sleepMs(std::min(maxMs, kButtonSampleMs));
}

void Platform::waitForDoorbell(Doorbell doorbell, std::int32_t maxMs) {
  bool& rung = rung_[static_cast<int>(doorbell)];
  std::unique_lock lock(doorbellMutex_);
  if (maxMs < 0)
    doorbellRung_.wait(lock, [&] { return rung; });
  else
    doorbellRung_.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return rung; });
  rung = false;
}

void Platform::ringDoorbell(Doorbell doorbell) {
  if (doorbell == Doorbell::panel) {
    std::lock_guard lock(panelWakerMutex_);
    if (panelWaker_) panelWaker_();
    return;
  }
  {
    std::lock_guard lock(doorbellMutex_);
    rung_[static_cast<int>(doorbell)] = true;
  }
  doorbellRung_.notify_all();
}

void Platform::setPanelWaker(std::function<void()> wake) {
  std::lock_guard lock(panelWakerMutex_);
  panelWaker_ = std::move(wake);
}

}  // namespace norvex
