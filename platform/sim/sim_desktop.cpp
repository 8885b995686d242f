#include "platform/sim/sim_desktop.h"

namespace norvex::sim {
namespace {

// How often the listener looks for a request, on the simulated clock.
constexpr std::int32_t kRequestPollMs = 10;

class SimWindowShellMaker final : public WindowShellMaker {
 public:
  explicit SimWindowShellMaker(Platform& platform) : platform_(platform) {}
  std::unique_ptr<WindowShell> attach(GLFWwindow*, std::string&) override {
    return std::make_unique<SimWindowShell>(platform_);
  }

 private:
  Platform& platform_;
};

}  // namespace

class SimDesktopRequests final : public DesktopRequests {
 public:
  SimDesktopRequests(Platform& platform, SimSession& session)
      : platform_(platform), session_(session) {}

  // As a process's end lets its claim go.
  ~SimDesktopRequests() override {
    std::lock_guard lock(session_.mutex_);
    if (session_.holder_ == this) session_.holder_ = nullptr;
  }

  InstanceClaim claimInstance() override {
    std::lock_guard lock(session_.mutex_);
    if (!session_.holder_) {
      session_.holder_ = this;
      return InstanceClaim::claimed;
    }
    session_.holder_->showPanel_ = true;
    return InstanceClaim::alreadyRunning;
  }

  DesktopRequest waitForRequest() override {
    for (;;) {
      if (stopped_) return DesktopRequest::stopped;
      if (end_.exchange(false)) return DesktopRequest::end;
      if (showPanel_.exchange(false)) return DesktopRequest::showPanel;
      platform_.sleepMs(kRequestPollMs);
    }
  }

  void stopListening() override { stopped_ = true; }

 private:
  friend class SimSession;
  Platform& platform_;
  SimSession& session_;
  std::atomic<bool> showPanel_{false};
  std::atomic<bool> end_{false};
  std::atomic<bool> stopped_{false};
};

bool SimSession::claimed() const {
  std::lock_guard lock(mutex_);
  return holder_ != nullptr;
}

void SimSession::requestEnd() {
  std::lock_guard lock(mutex_);
  if (holder_) holder_->end_ = true;
}

void SimWindowShell::applyPendingRequests() {
  if (!showPanelRequested_.exchange(false)) return;
  inTray_ = false;
  ++timesShown_;
}

Desktop connectSimDesktop(SimPlatform& platform, SimSession& session) {
  return Desktop{PlatformPtr(&platform, PlatformRelease{.owned = false}),
                 std::make_unique<SimDesktopRequests>(platform, session),
                 std::make_unique<SimWindowShellMaker>(platform)};
}

}  // namespace norvex::sim
