// The X11 backend's one connect function.
#include "platform/linux/x11_desktop.h"

#include <utility>

#include "platform/linux/x11_desktop_requests.h"
#include "platform/linux/x11_platform.h"
#include "platform/linux/x11_window_shell.h"
#include "resources/embedded.h"

namespace norvex {

std::optional<Desktop> connectX11Desktop(std::string& whyNot) {
  // First: the platform's own threads inherit the blocked signals.
  std::unique_ptr<DesktopRequests> requests = x11::makeDesktopRequests();
  std::unique_ptr<x11::X11Platform> platform = x11::openPlatform(whyNot);
  if (!platform) return std::nullopt;
  std::unique_ptr<WindowShellMaker> shells = x11::makeWindowShellMaker(*platform);
  return Desktop{PlatformPtr(platform.release()), std::move(requests), std::move(shells),
                 DesktopAssets{.panelFontTtf = panelFontTtf()}};
}

}  // namespace norvex
