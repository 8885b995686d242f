#pragma once

// The simulated desktop as the program sees it: the simulated platform
// (borrowed from its test), a one-copy claim shared by the copies started on
// one SimSession, and a window shell that keeps what was asked of it. No
// GLFW: the shell ignores its window.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/desktop.h"
#include "platform/sim/sim_platform.h"

namespace norvex::sim {

class SimDesktopRequests;

// What the copies of the program on one desktop share: the one-copy claim.
class SimSession {
 public:
  bool claimed() const;
  // As SIGTERM to the copy that holds the claim; nothing when none does.
  void requestEnd();

 private:
  friend class SimDesktopRequests;
  mutable std::mutex mutex_;
  SimDesktopRequests* holder_ = nullptr;  // guarded by mutex_
};

class SimWindowShell final : public WindowShell {
 public:
  static constexpr WindowHandle kHandle{0x5157};

  explicit SimWindowShell(Platform& platform) : platform_(platform) {}

  WindowHandle handle() const override { return kHandle; }
  bool isForeground() override { return !inTray_ && platform_.foregroundWindow() == kHandle; }
  void show() override { shown_ = true; }
  void minimizeToTray() override { inTray_ = true; }
  void requestQuit() override { quitRequested_ = true; }
  void applyPendingRequests() override;
  void showPanelLater() override { showPanelRequested_ = true; }
  void quitLater() override { quitRequested_ = true; }

  bool inTray() const { return inTray_; }
  // Shown for the first time.
  bool shown() const { return shown_; }
  bool quitRequested() const { return quitRequested_; }
  int timesShown() const { return timesShown_; }

 private:
  Platform& platform_;
  // Read by the test while the program's thread runs.
  std::atomic<bool> inTray_{false};
  std::atomic<bool> shown_{false};
  std::atomic<bool> quitRequested_{false};
  std::atomic<int> timesShown_{0};
  std::atomic<bool> showPanelRequested_{false};
};

// One copy's desktop on the session; the platform stays the test's.
Desktop connectSimDesktop(SimPlatform& platform, SimSession& session);

}  // namespace norvex::sim
