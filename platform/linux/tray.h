#pragma once

// The hidden panel's way back: its icon in the desktop's tray. Two tray
// protocols hold it (sni_tray.h, x11_tray.h), each on a thread of its own so
// that the GUI thread may sleep while the icon answers clicks; where neither
// has a host, the window goes to the taskbar instead (the shell iconifies it).

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/linux/x11_util.h"
#include "platform/platform.h"
#include "resources/window_icons.h"

namespace norvex::x11 {

// What a tray asks of the window. Called on the tray's thread; they must only
// hand the request over.
struct TrayActions {
  std::function<void()> restore;   // the icon was clicked (the icon is already gone)
  std::function<void()> exit;      // "Exit" chosen from the menu
  std::function<void()> trayLost;  // the tray went away, or was gone, while the icon was wanted
};

// The thread a tray runs on and what every tray does alike: the GUI thread
// wants the icon or not and rings for it; the thread's session follows that
// wish until told to stop; and once the session has ended early, each wish
// for the icon gives the panel back, so that it is never left hidden.
class TrayThread {
 public:
  // Starts session on a thread of role, through platform, which it outlives.
  // session returns when stopping() or when its tray failed.
  TrayThread(ThreadRole role, TrayActions actions, Platform& platform,
             std::function<void()> session);
  // Ends the session and the thread.
  ~TrayThread();
  TrayThread(const TrayThread&) = delete;
  TrayThread& operator=(const TrayThread&) = delete;

  // From the GUI thread.
  void want(bool wanted);

  // For the session, on the thread.
  bool wanted() const { return wanted_.load(std::memory_order_relaxed); }
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }
  const WakeFd& wake() const { return wake_; }
  const TrayActions& actions() const { return actions_; }
  // The user clicked the icon, which is gone: the panel comes back in front.
  void iconClicked();
  // No tray holds the icon any more: the panel comes back where it was.
  void iconLost();

 private:
  void runTrayThread(const std::function<void()>& session);
  void keepWindowWithoutTray();

  const TrayActions actions_;
  std::atomic<bool> wanted_{false};
  std::atomic<bool> stopping_{false};
  const WakeFd wake_;
  Platform& platform_;
  std::thread thread_;
};

// One tray protocol; every call from the GUI thread.
class TrayWay {
 public:
  virtual ~TrayWay() = default;
  // Whether a host would show the icon now.
  virtual bool hostPresent() const = 0;
  // Puts the icon in the tray. A click on it takes it away again and asks to
  // restore; a tray that goes for good takes it away and says trayLost.
  virtual void show() = 0;
  // Takes the icon away without either.
  virtual void hide() = 0;
};

// The ways in the order they are tried: the StatusNotifierItem of today's
// desktops first, then the XEmbed tray of older panels.
class Tray {
 public:
  // display: the GUI thread's connection, for the XEmbed host's presence.
  Tray(Display* display, std::vector<IconImage> icons, TrayActions actions, Platform& platform);

  // The first way whose host is there now; null when none is.
  TrayWay* wayWithHost() const;
  bool hostPresent() const { return wayWithHost() != nullptr; }
  // Takes the icon from whichever way holds it.
  void hide();

 private:
  std::vector<std::unique_ptr<TrayWay>> ways_;
};

}  // namespace norvex::x11
