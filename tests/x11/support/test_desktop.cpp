/*
 * Starts the test desktop script, waits for its READY line, then reads the DISPLAY and
 * PULSE_SERVER values it printed. Those values are applied either to this process's environment or
 * to a single child's options. clickSoundStreams counts the sound server's streams named "click
 * sound".
 */
#include "tests/x11/support/test_desktop.h"

#include <cstdlib>
#include <stdexcept>

namespace norvex::testing {
namespace {

// The first line with the prefix wins. The result is empty if no line has it.
std::string valueAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return {};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

// Only the stdout lines read by the time READY arrives are searched for the two values.
TestDesktop::TestDesktop(DesktopOptions options) {
  std::vector<std::string> argv = {"bash", NORVEX_TEST_DESKTOP_SCRIPT};
  if (!options.windowManager) argv.push_back("--no-wm");
  if (options.sound) argv.push_back("--sound");
  script_ = std::make_unique<ChildProcess>(argv);
  if (!script_->waitForLine([](const std::string& line) { return line == "READY"; }, 120s))
    throw std::runtime_error("the test desktop did not start:\n" + joined(script_->stderrLines()));
  const std::vector<std::string> lines = script_->stdoutLines();
  display_ = valueAfter(lines, "DISPLAY=");
  pulseServer_ = valueAfter(lines, "PULSE_SERVER=");
}

// Later children inherit these values through environ.
void TestDesktop::useInThisProcess() const {
  setenv("DISPLAY", display_.c_str(), 1);
  if (pulseServer_.empty())
    unsetenv("PULSE_SERVER");
  else
    setenv("PULSE_SERVER", pulseServer_.c_str(), 1);
}

ProcessOptions TestDesktop::processOptions() const {
  ProcessOptions options;
  options.environment["DISPLAY"] = display_;
  // An explicit nullopt removes a PULSE_SERVER that the child would otherwise inherit.
  if (pulseServer_.empty())
    options.environment["PULSE_SERVER"] = std::nullopt;
  else
    options.environment["PULSE_SERVER"] = pulseServer_;
  return options;
}

void TestDesktop::stop() {
  if (script_) script_->stop();
}

int clickSoundStreams() {
  const std::string streams = runProgram({"pactl", "list", "sink-inputs"}).out;
  const std::string name = "media.name = \"click sound\"";
  int count = 0;
  // Each search resumes one character after the last match, so a sink input listed once is counted
  // once.
  for (std::size_t at = streams.find(name); at != std::string::npos;
       at = streams.find(name, at + 1))
    ++count;
  return count;
}

}  // namespace norvex::testing
