#pragma once

// A private desktop for one test process: scripts/test-desktop.sh run as a
// child, which starts Xvfb on a free display, openbox and, on request, a
// PulseAudio daemon with only a null sink, and stops them by PID when it is
// stopped (or when the test process dies).

#include <memory>
#include <string>

#include "tests/x11/support/child_process.h"

namespace norvex::testing {

struct DesktopOptions {
  bool windowManager = true;
  bool sound = false;
};

class TestDesktop {
 public:
  // Throws when the desktop does not come up.
  explicit TestDesktop(DesktopOptions options = {});

  const std::string& display() const { return display_; }
  // "unix:<socket>", empty without sound.
  const std::string& pulseServer() const { return pulseServer_; }
  // Points this process at the desktop (DISPLAY, PULSE_SERVER).
  void useInThisProcess() const;
  // The environment changes for a program that should run on this desktop.
  ProcessOptions processOptions() const;

  // Ends the desktop. Programs still connected to it lose their connection.
  void stop();

 private:
  std::unique_ptr<ChildProcess> script_;
  std::string display_;
  std::string pulseServer_;
};

// Streams named "click sound" on the desktop's sound server (PULSE_SERVER of this process).
int clickSoundStreams();

}  // namespace norvex::testing
