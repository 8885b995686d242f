/*
 * Runs the desktop script as a child, reads the KEY=value lines it prints before READY, and keeps
 * those values so a test can point this process or a child program at the desktop. A tray or
 * window manager added later is another run of the same script against the running display, kept
 * as its own child. Processes the desktop started are ended by the PID it printed, then watched
 * through /proc until they are gone.
 */
#include "tests/support/test_desktop.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/desktop_tools.h"
#include "tests/support/text_file.h"

namespace norvex::test {
namespace {

// Other tests may start X servers on this machine at the same moment; a
// desktop that does not come up is thrown away and started afresh.
constexpr int kStartAttempts = 3;

// The first line that starts with prefix wins; a key the script did not print gives an empty
// string, which the callers read as absent.
std::string valueAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return {};
}

// "<width>x<height>+<x>+<y>"
std::optional<Rect> parseGeometry(const std::string& text) {
  // For example "64x24+1216+0" gives width 64, height 24, x 1216, y 0; fewer than four fields, as
  // with an absent key's empty text, gives nullopt.
  Rect rect;
  if (std::sscanf(text.c_str(), "%dx%d+%d+%d", &rect.width, &rect.height, &rect.x, &rect.y) != 4)
    return std::nullopt;
  return rect;
}

pid_t pidAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  const std::string value = valueAfter(lines, prefix);
  // An absent key gives pid 0, which killWindowManager and killBus take as nothing to kill;
  // std::stol throws on a value that does not start with a number.
  return value.empty() ? 0 : pid_t(std::stol(value));
}

// Gone, or a zombie its parent, the desktop's script, has yet to reap.
bool ended(pid_t pid) {
  const std::string stat = readTextFile("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the last ')', since the command name in parentheses may hold ')' or
  // spaces itself; an unreadable stat file has no ')' and counts as ended.
  const auto state = stat.rfind(')');
  return state == std::string::npos || stat.compare(state, 3, ") Z") == 0;
}

}  // namespace

// Each option becomes one script flag; the Xvfb arguments come after "--" so the script does not
// take them as its own.
TestDesktop::TestDesktop(DesktopOptions options) : options_(std::move(options)) {
  std::vector<std::string> arguments = {
      "--screen", std::to_string(options_.width) + "x" + std::to_string(options_.height)};
  if (!options_.windowManager) arguments.push_back("--no-wm");
  if (options_.tray) arguments.push_back("--tray");
  if (options_.sound) arguments.push_back("--sound");
  if (options_.bus) arguments.push_back("--bus");
  if (options_.wayland) arguments.push_back("--wayland");
  if (options_.dpi > 0) arguments.insert(arguments.end(), {"--dpi", std::to_string(options_.dpi)});
  if (!options_.serverArgs.empty()) {
    arguments.push_back("--");
    arguments.insert(arguments.end(), options_.serverArgs.begin(), options_.serverArgs.end());
  }
  // startScript returns only once READY has been printed, so every line read below is already
  // there.
  desktop_ = startScript(arguments);
  const std::vector<std::string> lines = desktop_->stdoutLines();
  display_ = valueAfter(lines, "DISPLAY=");
  hostDisplay_ = valueAfter(lines, "HOST_DISPLAY=");
  // Only the variables the script printed are kept, so processOptions adds none of them for an X
  // desktop.
  for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE"}) {
    const std::string value = valueAfter(lines, std::string(name) + "=");
    if (!value.empty()) sessionEnvironment_[name] = value;
  }
  pulseServer_ = valueAfter(lines, "PULSE_SERVER=");
  busAddress_ = valueAfter(lines, "DBUS_SESSION_BUS_ADDRESS=");
  trayArea_ = parseGeometry(valueAfter(lines, "TRAY_GEOMETRY="));
  windowManagerPid_ = pidAfter(lines, "WINDOW_MANAGER_PID=");
  busPid_ = pidAfter(lines, "SESSION_BUS_PID=");
}

TestDesktop::~TestDesktop() {
  stop();
}

// Up to kStartAttempts runs; only the last failed run's stderr reaches the thrown message.
std::unique_ptr<ChildProcess> TestDesktop::startScript(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"bash", NORVEX_TEST_DESKTOP_SCRIPT};
  if (!options_.logDir.empty()) argv.insert(argv.end(), {"--logs", options_.logDir});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string errors;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    auto script = std::make_unique<ChildProcess>(argv);
    // 120 s per attempt, so a desktop that never comes up costs up to 3 × 120 s = 6 minutes before
    // the throw.
    if (script->waitForLine([](const std::string& line) { return line == "READY"; }, 120s))
      return script;
    script->stop();
    errors = joined(script->stderrLines());
  }
  throw std::runtime_error("the test desktop did not start:\n" + errors);
}

void TestDesktop::useInThisProcess() const {
  setenv("DISPLAY", display_.c_str(), 1);
  useHostDisplay(hostDisplay_);
  // Without sound the variable is removed, so a value this process inherited does not point at
  // some other server.
  if (pulseServer_.empty())
    unsetenv("PULSE_SERVER");
  else
    setenv("PULSE_SERVER", pulseServer_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

ProcessOptions TestDesktop::processOptions() const {
  ProcessOptions options;
  options.environment["DISPLAY"] = display_;
  for (const auto& [name, value] : sessionEnvironment_) options.environment[name] = value;
  if (pulseServer_.empty())
    options.environment["PULSE_SERVER"] = std::nullopt;
  else
    options.environment["PULSE_SERVER"] = pulseServer_;
  // Empty names no bus: unset, the user's own would be found through XDG_RUNTIME_DIR.
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  return options;
}

void TestDesktop::startTray() {
  // The existing display and --no-wm make this run add only trayer; its TRAY_GEOMETRY replaces the
  // area read at start.
  lateTray_ = startScript({"--display", display_, "--no-wm", "--tray"});
  trayArea_ = parseGeometry(valueAfter(lateTray_->stdoutLines(), "TRAY_GEOMETRY="));
}

void TestDesktop::stopTray() {
  if (lateTray_) lateTray_->stop();
  lateTray_.reset();
  // With no area, trayIcon returns nullopt from here on.
  trayArea_.reset();
}

void TestDesktop::killWindowManager() {
  if (windowManagerPid_ == 0) return;
  // SIGKILL cannot be caught; the wait then polls /proc, and the pid is set to 0 so a second call
  // returns at once.
  kill(windowManagerPid_, SIGKILL);
  if (!waitUntil([this] { return ended(windowManagerPid_); }))
    throw std::runtime_error("the window manager did not end");
  windowManagerPid_ = 0;
}

void TestDesktop::killBus() {
  if (busPid_ == 0) return;
  kill(busPid_, SIGKILL);
  if (!waitUntil([this] { return ended(busPid_); }))
    throw std::runtime_error("the session bus did not end");
  busPid_ = 0;
}

void TestDesktop::startWindowManager() {
  // Without --no-wm this run starts a window manager on the existing display; its PID lets
  // killWindowManager end it later.
  lateWindowManager_ = startScript({"--display", display_});
  windowManagerPid_ = pidAfter(lateWindowManager_->stdoutLines(), "WINDOW_MANAGER_PID=");
}

void TestDesktop::stop() {
  // The late children are stopped before the main desktop that they run on.
  if (lateWindowManager_) lateWindowManager_->stop();
  if (lateTray_) lateTray_->stop();
  if (desktop_) desktop_->stop();
}

int clickSoundStreams() {
  const std::string streams = runProgram({"pactl", "list", "sink-inputs"}).out;
  const std::string name = "media.name = \"click sound\"";
  int count = 0;
  // Searching again from at + 1 counts each match once: two streams with that name give 2.
  for (std::size_t at = streams.find(name); at != std::string::npos;
       at = streams.find(name, at + 1))
    ++count;
  return count;
}

}  // namespace norvex::test
