#include "platform/sim/sim_desktop.h"

namespace norvex::sim {

SimDesktop* SimSession::holder() const {
  std::lock_guard lock(mutex_);
  return holder_;
}

void SimWindowShell::applyPendingRequests() {
  if (!bringForwardRequested_.exchange(false)) return;
  inTray_ = false;
  ++timesBroughtForward_;
}

SimDesktop::~SimDesktop() {
  // As a process's end lets its claim go.
  std::lock_guard lock(session_.mutex_);
  if (session_.holder_ == this) session_.holder_ = nullptr;
}

InstanceClaim SimDesktop::claimInstance() {
  SimDesktop* holder = nullptr;
  {
    std::lock_guard lock(session_.mutex_);
    if (!session_.holder_) {
      session_.holder_ = this;
      return InstanceClaim::claimed;
    }
    holder = session_.holder_;
  }
  holder->laterCopyStarted();
  return InstanceClaim::alreadyRunning;
}

std::unique_ptr<WindowShell> SimDesktop::makeWindowShell(GLFWwindow*, std::vector<IconImage>,
                                                         std::string&) {
  return std::make_unique<SimWindowShell>(platform_);
}

}  // namespace norvex::sim
