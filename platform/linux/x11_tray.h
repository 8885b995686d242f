#pragma once

// A system tray icon after the XEmbed tray protocol, with a one-item popup
// menu "Exit" (x11_tray_menu.h). It lives on its own X connection and thread,
// so the GUI thread may sleep in its event wait while the icon still answers
// clicks.

#include <string>
#include <vector>

#include "platform/linux/tray.h"
#include "platform/platform.h"
#include "resources/window_icons.h"

namespace norvex::x11 {

// True while a tray host owns the system tray selection of the display's default screen.
bool trayHostPresent(Display* display);

class X11TrayIcon final : public TrayWay {
 public:
  // guiDisplay: the GUI thread's connection, on which hostPresent asks.
  X11TrayIcon(Display* guiDisplay, std::vector<IconImage> icons, TrayActions actions,
              Platform& platform);

  bool hostPresent() const override { return trayHostPresent(guiDisplay_); }
  // Docks the icon now. A left click on it takes it away again; so does the
  // end of the tray, when no other tray takes its place at once.
  void show() override { thread_.want(true); }
  void hide() override { thread_.want(false); }

 private:
  void runXEmbedTrayThread();
  bool runTraySession(Display* display);

  Display* const guiDisplay_;
  const std::string displayName_;
  const std::vector<IconImage> icons_;
  TrayThread thread_;  // last: it stops before the members above go
};

}  // namespace norvex::x11
