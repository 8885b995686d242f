#pragma once

// The simulated desktop as the program sees it: the simulated platform, a
// one-copy claim shared by the copies started on one SimSession, and a window
// shell that keeps what was asked of it. No GLFW: the shell ignores its window.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/sim/sim_platform.h"

namespace norvex::sim {

class SimDesktop;

// What the copies of the program on one desktop share: the one-copy claim.
class SimSession {
 public:
  // The copy that holds the claim, if any.
  SimDesktop* holder() const;

 private:
  friend class SimDesktop;
  mutable std::mutex mutex_;
  SimDesktop* holder_ = nullptr;  // guarded by mutex_
};

class SimWindowShell final : public WindowShell {
 public:
  static constexpr WindowHandle kHandle{0x5157};

  explicit SimWindowShell(Platform& platform) : platform_(platform) {}

  WindowHandle handle() const override { return kHandle; }
  bool isForeground() override { return !inTray_ && platform_.foregroundWindow() == kHandle; }
  void show() override {}
  void minimizeToTray() override { inTray_ = true; }
  void requestQuit() override { quitRequested_ = true; }
  void applyPendingRequests() override;
  void bringForwardLater() override { bringForwardRequested_ = true; }
  void shutdown() override {}

  bool inTray() const { return inTray_; }
  bool quitRequested() const { return quitRequested_; }
  int timesBroughtForward() const { return timesBroughtForward_; }

 private:
  Platform& platform_;
  // Read by the test while the program's thread runs.
  std::atomic<bool> inTray_{false};
  std::atomic<bool> quitRequested_{false};
  std::atomic<int> timesBroughtForward_{0};
  std::atomic<bool> bringForwardRequested_{false};
};

class SimDesktop final : public Desktop {
 public:
  SimDesktop(SimPlatform& platform, SimSession& session) : platform_(platform), session_(session) {}
  ~SimDesktop() override;

  Platform& platform() override { return platform_; }

 protected:
  InstanceClaim claimInstance() override;
  std::unique_ptr<WindowShell> makeWindowShell(GLFWwindow* window, std::vector<IconImage> icons,
                                               std::string& whyNot) override;

 private:
  SimPlatform& platform_;
  SimSession& session_;
};

}  // namespace norvex::sim
