/*
 * Drives a recorder program that opens a window and prints one stdout line per button event it
 * receives. The constructor waits for the recorder's "ready" line, which carries the window id and
 * the inside origin. Events are re-parsed from all stdout lines on every query. The free functions
 * send input and window activation through xdotool.
 */
#include "tests/x11/support/recorder_window.h"

#include <sstream>
#include <stdexcept>

namespace norvex::testing {
namespace {

// The expected fields are kind, button, the synthetic flag, the window x and y, the screen x and
// y, the state and the receive time in microseconds. Extraction stops at the first field that
// fails to parse.
ButtonEvent parseButtonEvent(const std::string& line) {
  std::istringstream in(line);
  std::string kind;
  ButtonEvent event;
  int synthetic = 0;
  in >> kind >> event.button >> synthetic >> event.inWindow.x >> event.inWindow.y >>
      event.onScreen.x >> event.onScreen.y >> event.state >> event.receivedUs;
  event.press = kind == "press";
  event.synthetic = synthetic != 0;
  return event;
}

// rfind(prefix, 0) == 0 is a starts-with test.
bool isButtonLine(const std::string& line) {
  return line.rfind("press ", 0) == 0 || line.rfind("release ", 0) == 0;
}

}  // namespace

RecorderWindow::RecorderWindow(const std::string& title, WindowPlace place)
    : place_(place),
      process_({NORVEX_RECORDER, title, std::to_string(place.x), std::to_string(place.y),
                std::to_string(place.width), std::to_string(place.height)},
               ProcessOptions{{}, /*keepStdinOpen=*/true}) {
  // The ready line reads "ready <window> <x> <y>". substr(6) skips its prefix.
  const auto ready =
      process_.waitForLine([](const std::string& line) { return line.rfind("ready ", 0) == 0; });
  if (!ready) {
    std::string errors;
    for (const std::string& line : process_.stderrLines()) errors += "\n" + line;
    throw std::runtime_error("the recorder window \"" + title + "\" did not appear" + errors);
  }
  std::istringstream in(ready->substr(6));
  std::uint64_t window = 0;
  in >> window >> origin_.x >> origin_.y;
  handle_ = WindowHandle{window};
}

// Integer halves round down. With origin (200,150) and a size of 500 by 400, the result is
// (450,350).
ScreenPoint RecorderWindow::centre() const {
  return {origin_.x + place_.width / 2, origin_.y + place_.height / 2};
}

std::vector<ButtonEvent> RecorderWindow::events() const {
  std::vector<ButtonEvent> events;
  for (const std::string& line : process_.stdoutLines())
    if (isButtonLine(line)) events.push_back(parseButtonEvent(line));
  return events;
}

std::vector<ButtonEvent> RecorderWindow::syntheticEvents() const {
  std::vector<ButtonEvent> events;
  for (const ButtonEvent& event : this->events())
    if (event.synthetic) events.push_back(event);
  return events;
}

// The count covers every synthetic event since the recorder started, so callers add the number
// they already have.
bool RecorderWindow::waitForSyntheticEvents(std::size_t count,
                                            std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return syntheticEvents().size() >= count; }, timeout);
}

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const RunResult result = runProgram(argv);
  // A 60s timeout in runProgram yields status -1 and so also throws.
  if (result.status != 0) throw std::runtime_error("xdotool failed: " + arguments.front());
}

void pressKey(const std::string& keysym) {
  xdotool({"key", keysym});
}

void moveMouseTo(ScreenPoint point) {
  xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y)});
}

void holdButton(unsigned button) {
  xdotool({"mousedown", std::to_string(button)});
}

void releaseButton(unsigned button) {
  xdotool({"mouseup", std::to_string(button)});
}

void activateWindow(WindowHandle window) {
  xdotool({"windowactivate", "--sync", std::to_string(static_cast<std::uint64_t>(window))});
}

}  // namespace norvex::testing
