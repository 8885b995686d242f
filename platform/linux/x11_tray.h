#pragma once

// A system tray icon after the XEmbed tray protocol, with a one-item popup
// menu "Exit" (x11_tray_menu.h). It lives on its own X connection and thread,
// so the GUI thread may sleep in its event wait while the icon still answers
// clicks.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/tray_actions.h"
#include "platform/linux/x11_util.h"
#include "platform/platform.h"
#include "resources/window_icons.h"

namespace norvex::x11 {

// True while a tray host owns the system tray selection of the display's default screen.
bool trayHostPresent(Display* display);

class X11TrayIcon {
 public:
  using Actions = TrayActions;

  // Its thread starts through platform, which it outlives.
  X11TrayIcon(std::string displayName, std::vector<IconImage> icons, Actions actions,
              Platform& platform);
  // Removes the icon and ends the thread.
  ~X11TrayIcon();
  X11TrayIcon(const X11TrayIcon&) = delete;
  X11TrayIcon& operator=(const X11TrayIcon&) = delete;

  // Docks the icon now. A left click on it takes it away again; so does the
  // end of the tray, when no other tray takes its place at once.
  void show();
  // Takes the icon away, as a left click on it would, without the restore action.
  void hide();

 private:
  void runTrayThread();
  bool runTraySession(Display* display);
  void keepWindowWithoutTray();

  const std::string displayName_;
  const std::vector<IconImage> icons_;
  const Actions actions_;
  std::atomic<bool> wanted_{false};
  std::atomic<bool> stopping_{false};
  const WakeFd wake_;
  Platform& platform_;
  std::thread thread_;
};

}  // namespace norvex::x11
