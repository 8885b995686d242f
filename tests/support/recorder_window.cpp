#include "tests/support/recorder_window.h"

#include <sstream>
#include <stdexcept>

namespace norvex::test {
namespace {

bool isButtonLine(const std::string& line) {
  return line.rfind("press ", 0) == 0 || line.rfind("release ", 0) == 0;
}

ButtonEvent parseButtonEvent(const std::string& line) {
  std::istringstream in(line);
  std::string kind;
  ButtonEvent event;
  int synthetic = 0;
  in >> kind >> event.button >> synthetic >> event.inWindow.x >> event.inWindow.y >>
      event.onScreen.x >> event.onScreen.y >> event.state >> event.receivedNs;
  event.press = kind == "press";
  event.synthetic = synthetic != 0;
  return event;
}

std::vector<std::string> recorderCommand(const std::string& title, Rect place, EventReport report) {
  std::vector<std::string> argv = {NORVEX_TEST_RECORDER};
  if (report == EventReport::atEnd) argv.push_back("--at-end");
  argv.insert(argv.end(), {title, std::to_string(place.x), std::to_string(place.y),
                           std::to_string(place.width), std::to_string(place.height)});
  return argv;
}

}  // namespace

RecorderWindow::RecorderWindow(const std::string& title, Rect place, EventReport report)
    : place_(place),
      process_(recorderCommand(title, place, report), ProcessOptions{.keepStdinOpen = true}) {
  const auto ready =
      process_.waitForLine([](const std::string& line) { return line.rfind("ready ", 0) == 0; });
  if (!ready) {
    throw std::runtime_error("the recorder window \"" + title + "\" did not appear\n" +
                             joined(process_.stderrLines()));
  }
  std::istringstream in(ready->substr(6));
  std::uint64_t window = 0;
  in >> window >> origin_.x >> origin_.y;
  handle_ = WindowHandle{window};
}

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

bool RecorderWindow::waitForSyntheticEvents(std::size_t count,
                                            std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return syntheticEvents().size() >= count; }, timeout);
}

bool RecorderWindow::waitForQuiet(std::chrono::milliseconds timeout) const {
  return waitUntilSteady([this] { return syntheticEvents().size(); }, 500ms, timeout);
}

std::vector<ButtonEvent> RecorderWindow::finish() {
  process_.closeStdin();
  if (!process_.waitForExit()) throw std::runtime_error("the recorder did not end");
  return events();
}

}  // namespace norvex::test
