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

void ShellRelease::operator()(WindowShell* shell) const {
  if (desktop) desktop->detachWindowShell();
  shell->shutdown();
  delete shell;
}

AttachedShell Desktop::attachWindowShell(GLFWwindow* window, std::vector<IconImage> icons,
                                         std::string& whyNot) {
  AttachedShell shell(makeWindowShell(window, std::move(icons), whyNot).release(),
                      ShellRelease{this});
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
