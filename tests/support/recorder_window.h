#pragma once

// The stand-in for the game: test_recorder in a window of its own, whose
// button events are read back.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/rect.h"

namespace norvex::test {

struct ButtonEvent {
  bool press = false;
  unsigned button = 0;
  bool synthetic = false;  // sent by a client, not made by the X server
  ScreenPoint inWindow;
  ScreenPoint onScreen;
  unsigned state = 0;
  std::int64_t receivedNs = 0;  // monotonic
};

enum class EventReport {
  asTheyCome,
  atEnd,  // nothing until finish(): the recorder writes nothing while events may come
};

class RecorderWindow {
 public:
  // Throws when the window does not appear.
  explicit RecorderWindow(const std::string& title = "Minecraft 1.7.10",
                          Rect place = {200, 150, 500, 400},
                          EventReport report = EventReport::asTheyCome);

  WindowHandle handle() const { return handle_; }
  // The top-left corner of its inside, in screen coordinates.
  ScreenPoint origin() const { return origin_; }
  ScreenPoint centre() const;
  pid_t pid() const { return process_.pid(); }

  std::vector<ButtonEvent> events() const;
  std::vector<ButtonEvent> syntheticEvents() const;
  bool waitForSyntheticEvents(std::size_t count,
                              std::chrono::milliseconds timeout = kPatience) const;
  // Until no synthetic event has come for half a second; false if they go on and on.
  bool waitForQuiet(std::chrono::milliseconds timeout = kPatience) const;
  // Ends the recorder; every event it received, in order.
  std::vector<ButtonEvent> finish();

 private:
  Rect place_;
  ChildProcess process_;
  WindowHandle handle_ = WindowHandle::none;
  ScreenPoint origin_;
};

}  // namespace norvex::test
