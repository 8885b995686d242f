#include "platform/desktop.h"

#include <utility>

namespace norvex {

InstanceClaim Desktop::claimSingleInstance(std::function<void()> onLaterCopy) {
  {
    std::lock_guard lock(laterCopyMutex_);
    onLaterCopy_ = std::move(onLaterCopy);
  }
  return claimInstance();
}

std::unique_ptr<WindowShell> Desktop::attachWindowShell(GLFWwindow* window,
                                                        std::vector<IconImage> icons,
                                                        std::string& whyNot) {
  std::unique_ptr<WindowShell> shell = makeWindowShell(window, std::move(icons), whyNot);
  std::lock_guard lock(laterCopyMutex_);
  shell_ = shell.get();
  return shell;
}

void Desktop::detachWindowShell() {
  std::lock_guard lock(laterCopyMutex_);
  shell_ = nullptr;
}

void Desktop::laterCopyStarted() {
  std::lock_guard lock(laterCopyMutex_);
  if (onLaterCopy_) onLaterCopy_();
  if (shell_) shell_->bringForwardLater();
}

}  // namespace norvex
