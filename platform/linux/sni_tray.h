#pragma once

// A tray icon as a StatusNotifierItem on the D-Bus session bus, where the
// desktops of today show tray icons (KDE Plasma, GNOME's AppIndicator
// extension, the bars of sway, waybar and Hyprland, XFCE's plugin). Its
// connection lives on its own thread, which follows the
// StatusNotifierWatcher as it comes, goes or is replaced.

#include <atomic>
#include <vector>

#include "platform/linux/sd_bus_library.h"
#include "platform/linux/tray.h"
#include "platform/platform.h"
#include "resources/window_icons.h"

namespace norvex::x11 {

class SniTray final : public TrayWay {
 public:
  // Starts the thread, which connects to the session bus and follows the
  // watcher; without the library or a session bus, it says so once and the
  // tray is never present.
  SniTray(std::vector<IconImage> icons, TrayActions actions, Platform& platform);

  // A watcher with a host registered is on the bus: an item shown now would be seen.
  bool hostPresent() const override { return hostPresent_.load(std::memory_order_relaxed); }
  // Registers the item with the watcher; released with the item's bus name.
  void show() override { thread_.want(true); }
  void hide() override { thread_.want(false); }

 private:
  void runSniTrayThread();
  int runItemSession(const SdBus& bus, sd_bus* connection);

  const std::vector<IconImage> icons_;
  std::atomic<bool> hostPresent_{false};
  TrayThread thread_;  // last: it stops before the members above go
};

}  // namespace norvex::x11
