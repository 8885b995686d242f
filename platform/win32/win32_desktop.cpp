// The Win32 backend as the program sees it: the platform, the one-copy claim
// and the window's native side, made in one place.
#include "platform/win32/win32_desktop.h"

#include <utility>

#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_window_shell.h"

namespace norvex {
namespace {

class Win32Desktop final : public Desktop {
 public:
  Win32Desktop() : platform_(win32::openPlatform()) {}

  Platform& platform() override { return *platform_; }

 protected:
  InstanceClaim claimInstance() override {
    return win32::claimInstance(*platform_, [this] { laterCopyStarted(); });
  }
  std::unique_ptr<WindowShell> makeWindowShell(GLFWwindow* window, std::vector<IconImage>,
                                               std::string& whyNot) override {
    return win32::attachWindowShell(window, *platform_, whyNot);
  }

 private:
  std::unique_ptr<Platform> platform_;
};

}  // namespace

std::unique_ptr<Desktop> createWin32Desktop(std::string&) {
  return std::make_unique<Win32Desktop>();
}

}  // namespace norvex
