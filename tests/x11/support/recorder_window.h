#pragma once

// The tests' stand-in for the game: x11_recorder in a window of its own,
// whose button events the test reads back.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/x11/support/child_process.h"

namespace norvex::testing {

struct ButtonEvent {
  bool press = false;
  unsigned button = 0;
  bool synthetic = false;  // sent by a client, not made by the X server
  ScreenPoint inWindow;
  ScreenPoint onScreen;
  unsigned state = 0;
  std::int64_t receivedUs = 0;
};

struct WindowPlace {
  int x = 200;
  int y = 150;
  int width = 500;
  int height = 400;
};

class RecorderWindow {
 public:
  // Throws when the window does not appear.
  explicit RecorderWindow(const std::string& title = "Minecraft 1.7.10", WindowPlace place = {});

  WindowHandle handle() const { return handle_; }
  // The top-left corner of its inside, in screen coordinates.
  ScreenPoint origin() const { return origin_; }
  ScreenPoint centre() const;
  pid_t pid() const { return process_.pid(); }

  std::vector<ButtonEvent> events() const;
  std::vector<ButtonEvent> syntheticEvents() const;
  bool waitForSyntheticEvents(std::size_t count,
                              std::chrono::milliseconds timeout = kPatience) const;

 private:
  WindowPlace place_;
  ChildProcess process_;
  WindowHandle handle_ = WindowHandle::none;
  ScreenPoint origin_;
};

// Physical input and window management through xdotool (XTEST) on $DISPLAY.
void xdotool(const std::vector<std::string>& arguments);
void pressKey(const std::string& keysym);
void moveMouseTo(ScreenPoint point);
void holdButton(unsigned button);
void releaseButton(unsigned button);
void activateWindow(WindowHandle window);

}  // namespace norvex::testing
