#pragma once

// A private desktop for one test process: scripts/test-desktop.sh run as a
// child, which starts Xvfb on a free display, openbox, a session bus and, on
// request, trayer and a sound server with only a null sink, and stops them by PID when it is
// stopped (or when the test process dies). As a Wayland session, Weston with
// Xwayland in that Xvfb instead of openbox: X programs run on Xwayland, and
// input and pictures go through the Xvfb, the host display.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/hang_report.h"
#include "tests/support/rect.h"

namespace norvex::test {

struct DesktopOptions {
  bool windowManager = true;
  bool tray = false;  // trayer as the system tray, at the top right corner
  bool sound = false;
  // A session bus of its own, as a desktop session has; without it, programs
  // on the desktop find none (not even the user's).
  bool bus = true;
  bool wayland = false;  // Weston with Xwayland; no tray
  int width = 1280;
  int height = 1024;
  int dpi = 0;                          // Xft.dpi, the display scale times 96; 0: not set
  std::vector<std::string> serverArgs;  // more arguments for Xvfb
  std::string logDir;                   // keeps its programs' output; empty: thrown away
};

class TestDesktop {
 public:
  // Throws when the desktop does not come up.
  explicit TestDesktop(DesktopOptions options = {});
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // Where X programs run: Xwayland's display in a Wayland session.
  const std::string& display() const { return display_; }
  // The Wayland session's Xvfb, whose keys, pointer and screen are Weston's;
  // empty on an X desktop.
  const std::string& hostDisplay() const { return hostDisplay_; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  // "unix:<socket>", empty without sound.
  const std::string& pulseServer() const { return pulseServer_; }
  // The session bus's address, empty without one.
  const std::string& busAddress() const { return busAddress_; }
  // Where the tray is, once there is one.
  const std::optional<Rect>& trayArea() const { return trayArea_; }
  // The window manager running now; 0 without one.
  pid_t windowManagerPid() const { return windowManagerPid_; }

  // Points this process at the desktop (DISPLAY, PULSE_SERVER, the session
  // bus, the host display).
  void useInThisProcess() const;
  // The environment changes for a program that should run on this desktop; in
  // a Wayland session as a desktop session sets them (WAYLAND_DISPLAY,
  // XDG_RUNTIME_DIR, XDG_SESSION_TYPE).
  ProcessOptions processOptions() const;

  // Starts the tray on a desktop that came up without it; throws when it does not.
  void startTray();
  // Ends the tray that startTray started.
  void stopTray();
  // SIGKILL to the session bus, as a crash would: every connection to it ends.
  void killBus();
  // SIGKILL, as a crash would: the root keeps the properties it last wrote.
  void killWindowManager();
  // A new window manager, once the last one has gone; throws when it does not take the screen.
  void startWindowManager();
  // Ends the desktop. Programs still connected to it lose their connection.
  void stop();

 private:
  std::unique_ptr<ChildProcess> startScript(const std::vector<std::string>& arguments);

  // First made and last gone: it covers the desktop's start and end too.
  HangReport hangReport_;
  DesktopOptions options_;
  std::unique_ptr<ChildProcess> desktop_;
  std::unique_ptr<ChildProcess> lateTray_;
  std::unique_ptr<ChildProcess> lateWindowManager_;
  pid_t windowManagerPid_ = 0;
  pid_t busPid_ = 0;
  std::string display_;
  std::string hostDisplay_;
  std::map<std::string, std::string> sessionEnvironment_;
  std::string pulseServer_;
  std::string busAddress_;
  std::optional<Rect> trayArea_;
};

// Streams named "click sound" on the desktop's sound server (PULSE_SERVER of this process).
int clickSoundStreams();

}  // namespace norvex::test
