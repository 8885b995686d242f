#pragma once

// Everything the program needs of one desktop, made by its backend's one
// factory (createX11Desktop, createWin32Desktop, sim::SimDesktop): the
// platform the engine runs on, the one-copy claim and the window's native side.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/window_shell.h"
#include "resources/window_icons.h"

struct GLFWwindow;

namespace norvex {

enum class InstanceClaim { claimed, alreadyRunning };

class Desktop;

// Lets an attached window shell go: later copies no longer reach it, its tray
// icon goes, then the shell itself. Being the deleter, it cannot be forgotten.
struct ShellRelease {
  Desktop* desktop = nullptr;
  void operator()(WindowShell* shell) const;
};
using AttachedShell = std::unique_ptr<WindowShell, ShellRelease>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Platform& platform() = 0;

  // Claims the desktop for this process until it ends. When another copy
  // holds it, asks that copy to show its panel and says alreadyRunning.
  // Otherwise each later copy's request calls onLaterCopy, on a thread of the
  // backend's, and brings an attached window shell's panel forward.
  InstanceClaim claimSingleInstance(std::function<void()> onLaterCopy);

  // Before GLFW starts: holds it to the window system the shell speaks.
  virtual void prepareGlfw() {}

  // Takes over the window's native handling; called once the GLFW window
  // exists and before Dear ImGui installs its GLFW callbacks (it chains to the
  // shell's). Empty, with why, when GLFW's window is not one the shell speaks.
  // Let it go before the window is destroyed.
  AttachedShell attachWindowShell(GLFWwindow* window, std::vector<IconImage> icons,
                                  std::string& whyNot);

 protected:
  // The backend's side of claimSingleInstance: calls laterCopyStarted for
  // each later copy once it has claimed.
  virtual InstanceClaim claimInstance() = 0;
  virtual std::unique_ptr<WindowShell> makeWindowShell(GLFWwindow* window,
                                                       std::vector<IconImage> icons,
                                                       std::string& whyNot) = 0;
  void laterCopyStarted();

 private:
  friend struct ShellRelease;
  void detachWindowShell();

  std::mutex laterCopyMutex_;
  std::function<void()> onLaterCopy_;  // guarded by laterCopyMutex_
  WindowShell* shell_ = nullptr;       // guarded by laterCopyMutex_
};

}  // namespace norvex
