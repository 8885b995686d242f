#pragma once

// Everything the program needs of one desktop, in one record made by its
// backend's one connect function (connectX11Desktop, connectWin32Desktop,
// sim::connectSimDesktop): the platform the engine runs on, what the desktop
// asks of the program, and the maker of the window's native side.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/platform.h"
#include "platform/window_shell.h"

namespace norvex {

enum class InstanceClaim { claimed, alreadyRunning };

// What the desktop asks of the running program.
enum class DesktopRequest {
  showPanel,  // a later copy was started: the user is looking for the panel
  end,        // end as closing the panel does (a signal, the session's end)
  stopped,    // stopListening was called: no more requests
};

// The one-copy claim and the desktop's requests, one backend's way.
class DesktopRequests {
 public:
  virtual ~DesktopRequests() = default;

  // Claims the desktop for this process until the record goes. When another
  // copy holds it, asks that copy to show its panel and says alreadyRunning.
  virtual InstanceClaim claimInstance() = 0;
  // Blocks until the desktop asks something; stopped once stopListening has
  // been called. Requests made before the first wait are kept.
  virtual DesktopRequest waitForRequest() = 0;
  // From any thread.
  virtual void stopListening() = 0;
};

// Owns the platform, unless the record only borrows it (the simulated one,
// which its test owns and drives).
struct PlatformRelease {
  bool owned = true;
  void operator()(Platform* platform) const {
    if (owned) delete platform;
  }
};
using PlatformPtr = std::unique_ptr<Platform, PlatformRelease>;

// What the program shows and plays, as the backend keeps it: compiled in, or
// as resources of the program file.
struct DesktopAssets {
  std::span<const std::uint8_t> panelFontTtf;  // TrueType, used in place
};

// Members go in reverse order: the shell maker, the requests, the platform.
struct Desktop {
  PlatformPtr platform;
  std::unique_ptr<DesktopRequests> requests;
  std::unique_ptr<WindowShellMaker> shells;
  DesktopAssets assets;
};

}  // namespace norvex
