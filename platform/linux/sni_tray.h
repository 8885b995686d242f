#pragma once

// A tray icon as a StatusNotifierItem on the D-Bus session bus, where the
// desktops of today show tray icons (KDE Plasma, GNOME's AppIndicator
// extension, the bars of sway, waybar and Hyprland, XFCE's plugin). Its
// connection lives on its own thread, which follows the
// StatusNotifierWatcher as it comes, goes or is replaced.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/sd_bus_library.h"
#include "platform/linux/tray_actions.h"
#include "platform/linux/x11_util.h"
#include "platform/platform.h"
#include "resources/window_icons.h"

namespace norvex::x11 {

class SniTray {
 public:
  // Starts the thread, which connects to the session bus and follows the
  // watcher; without the library or a session bus, it says so once and the
  // tray is never present.
  // Its thread starts through platform, which it outlives.
  SniTray(std::vector<IconImage> icons, TrayActions actions, Platform& platform);
  // Takes the item away and ends the thread.
  ~SniTray();
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // True while a watcher with a host registered is on the bus: an item shown
  // now would be seen.
  bool hostPresent() const { return hostPresent_.load(std::memory_order_relaxed); }
  // Registers the item with the watcher. Activating it takes it away again;
  // so does the end of the watcher or of its last host, with trayLost.
  void show();
  // Takes the item away, as activating it would, without the restore action.
  void hide();

 private:
  void runSniTrayThread();
  int runItemSession(const SdBus& bus, sd_bus* connection);
  void keepWindowWithoutTray();

  const std::vector<IconImage> icons_;
  const TrayActions actions_;
  std::atomic<bool> hostPresent_{false};
  std::atomic<bool> wanted_{false};
  std::atomic<bool> stopping_{false};
  const WakeFd wake_;
  Platform& platform_;
  std::thread thread_;
};

}  // namespace norvex::x11
