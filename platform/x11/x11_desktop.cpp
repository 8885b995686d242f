// The X11 backend as the program sees it: the platform, the one-copy claim and
// the window's native side, made in one place.
#include "platform/x11/x11_desktop.h"

#include <utility>

#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_single_instance.h"
#include "platform/x11/x11_window_shell.h"

namespace norvex {
namespace {

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(std::unique_ptr<x11::X11Platform> platform)
      : platform_(std::move(platform)) {}

  Platform& platform() override { return *platform_; }
  void prepareGlfw() override { x11::holdGlfwToX11(); }

 protected:
  InstanceClaim claimInstance() override {
    return x11::claimInstance(*platform_, [this] { laterCopyStarted(); });
  }
  std::unique_ptr<WindowShell> makeWindowShell(GLFWwindow* window, std::vector<IconImage> icons,
                                               std::string& whyNot) override {
    return x11::attachWindowShell(window, std::move(icons), *platform_, whyNot);
  }

 private:
  std::unique_ptr<x11::X11Platform> platform_;
};

}  // namespace

std::unique_ptr<Desktop> createX11Desktop(std::string& whyNot) {
  std::unique_ptr<x11::X11Platform> platform = x11::openPlatform(whyNot);
  if (!platform) return nullptr;
  return std::make_unique<X11Desktop>(std::move(platform));
}

}  // namespace norvex
