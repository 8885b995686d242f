/*
 * Builds a throw-away X desktop for end-to-end tests out of child processes and shell tools.
 * ChildProcess spawns a program with its output appended to a log, reaps it with waitpid, and
 * stops it with SIGTERM and then SIGKILL. TestDesktop starts Xvfb, reads the display number back
 * through a pipe and exports DISPLAY, then starts openbox and optionally trayer. Every later
 * xdotool, xprop or import call depends on that exported DISPLAY. Screenshot turns the binary PPM
 * that import prints into a packed RGB buffer and scans rectangles of it, while waitUntil is the
 * polling loop all of them share.
 */
#include "tests/gui/e2e/test_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so children inherit the current environment, including the DISPLAY that
// startServer sets.
extern char** environ;

namespace norvex::e2e {

// ---- processes ----

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, so a child never waits on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // Spawn actions run in the order they were added, so stderr duplicates the already opened log
  // and both streams share one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // A failed spawn leaves pid_ at -1, so started() is false and reap and stop do nothing.
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), status_(other.status_) {
  // The moved-from object no longer owns the PID, so its destructor's stop() neither signals nor
  // waits for this process.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The process held until now is stopped and reaped first; overwriting pid_ would otherwise
    // leave it running and unreaped.
    stop();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

bool ChildProcess::reap(bool block) {
  // Once reaped, the saved status is kept and waitpid is not called again, since the PID no longer
  // names this child.
  if (pid_ <= 0 || reaped_) return reaped_;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so only a result equal to pid_
  // means it ended.
  const pid_t result = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (result == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return reaped_;
}

bool ChildProcess::running() {
  return pid_ > 0 && !reap(false);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  waitUntil([&] { return reap(false); }, timeout, 50ms);
  // A child ended by a signal has no exit code, so it gives nullopt just like a timeout.
  if (!reaped_ || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

void ChildProcess::stop() {
  if (pid_ <= 0 || reap(false)) return;
  kill(pid_, SIGTERM);
  // The child gets 5 s to honour SIGTERM, polled every 20 ms. SIGKILL cannot be caught, so the
  // blocking reap that follows returns.
  if (!waitUntil([&] { return reap(false); }, 5s, 20ms)) {
    kill(pid_, SIGKILL);
    reap(true);
  }
}

// The condition is checked before the deadline, so it runs at least once even with a zero timeout.
// A zero interval polls without sleeping.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

std::string capture(const std::string& command) {
  std::string output;
  // Stderr is discarded, so only stdout comes back. A failed popen gives an empty string, and the
  // command's exit status is dropped.
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

int runLogged(const std::string& command, const std::string& logPath) {
  // The output is appended, so several runs share one log. A shell ended by a signal gives -1.
  const int status = std::system((command + " >>" + shellQuote(logPath) + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// ---- screenshots ----

std::optional<Screenshot> Screenshot::take() {
  const std::string ppm = capture("import -silent -window root -depth 8 ppm:-");
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Only 8-bit P6 is accepted, so every pixel is exactly three bytes.
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
  in.get();  // the single whitespace before the pixels
  // The pixel bytes start right after that whitespace byte.
  const std::size_t offset = std::size_t(in.tellg());
  const std::size_t bytes = std::size_t(width) * height * 3;
  // A truncated capture is rejected rather than read past its end. A 1024x768 screen needs
  // 2,359,296 pixel bytes.
  if (ppm.size() < offset + bytes) return std::nullopt;
  Screenshot shot;
  shot.width_ = width;
  shot.height_ = height;
  shot.rgb_.assign(ppm.begin() + long(offset), ppm.begin() + long(offset + bytes));
  return shot;
}

Rgb Screenshot::at(int x, int y) const {
  // Points off the screen give -1 in every channel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
  // Rows run top to bottom at three bytes per pixel, so (2,1) on a 1024-wide screen starts at
  // (1*1024+2)*3 = 3078.
  const std::size_t i = (std::size_t(y) * width_ + x) * 3;
  return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

int Screenshot::count(const Rect& region, const std::function<bool(Rgb)>& match) const {
  int n = 0;
  // The region is clipped to the screen: {-10,0,20,5} scans x 0 to 9 and y 0 to 4.
  for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, height_); ++y)
    for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, width_); ++x)
      if (match(at(x, y))) ++n;
  return n;
}

std::optional<Rect> Screenshot::boundsOf(const Rect& region,
                                         const std::function<bool(Rgb)>& match) const {
  // The start values lie outside every valid coordinate, so the first match sets all four.
  int left = width_, top = height_, right = -1, bottom = -1;
  for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, height_); ++y) {
    for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, width_); ++x) {
      if (!match(at(x, y))) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  // right stays -1 only when nothing matched.
  if (right < 0) return std::nullopt;
  // The bounds are inclusive, so matches at x 5 to 7 give a width of 3.
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

void Screenshot::save(const std::string& path) const {
  const std::string ppmPath = path + ".ppm";
  {
    // The inner scope closes the stream, flushing the file before convert reads it. convert picks
    // the output format from path's extension.
    std::ofstream out(ppmPath, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb_.data()), std::streamsize(rgb_.size()));
  }
  capture("convert " + shellQuote(ppmPath) + " " + shellQuote(path));
  // The temporary PPM is removed whether or not convert succeeded.
  std::remove(ppmPath.c_str());
}

// ---- the desktop ----

// Other suites may start X servers on this machine at the same moment; a
// desktop that does not come up is thrown away and started afresh.
TestDesktop::TestDesktop(const std::string& logDir, bool withTray,
                         const std::vector<std::string>& serverArgs)
    : logDir_(logDir) {
  // Each attempt first stops whatever a failed attempt left behind. On the first pass both objects
  // are empty and stop does nothing.
  for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
    windowManager_.stop();
    server_.stop();
    if (!startServer(logDir, serverArgs) || !serverAnswers()) continue;
    // openbox starts only after the server answers, because it inherits DISPLAY from this process.
    windowManager_ = ChildProcess({"openbox", "--sm-disable"}, logDir + "/openbox.log");
    ready_ = windowManager_.started() && waitForWindowManager();
  }
  if (ready_ && withTray) startTray();
}

// Clients go first, the server last.
TestDesktop::~TestDesktop() {
  tray_.stop();
  windowManager_.stop();
  server_.stop();
}

// Xvfb picks a free display and writes its number once it accepts clients.
bool TestDesktop::startServer(const std::string& logDir,
                              const std::vector<std::string>& serverArgs) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Pipe descriptors survive exec by default. Marking only the read end keeps it out of Xvfb,
  // which gets the write end by number through -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  std::vector<std::string> argv{
      "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size, "-nolisten", "tcp"};
  argv.insert(argv.end(), serverArgs.begin(), serverArgs.end());
  server_ = ChildProcess(argv, logDir + "/xvfb.log");
  // Closing the parent's write end lets read return 0 once Xvfb exits or closes its copy.
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Reads one byte at a time until a newline, end of file, an error or 30 s. Each poll waits at
  // most 200 ms, so the deadline is checked often.
  while (server_.started() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    // Bytes '1', '2', '\n' give "12", which becomes display ":12".
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  // Overwrites any DISPLAY inherited from the caller. Every later child and shell command uses
  // this one.
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

bool TestDesktop::serverAnswers() {
  // xdpyinfo exits 0 only when a client can connect, and a dead server never counts as answering.
  return waitUntil([&] { return server_.running() && runLogged("xdpyinfo", "/dev/null") == 0; },
                   10s);
}

bool TestDesktop::waitForWindowManager() {
  bool up = false;
  waitUntil(
      [&] {
        // An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root window. xprop prints a
        // window id only once it is there.
        up = capture("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        // Ends the wait early if openbox has exited, leaving up false.
        return up || !windowManager_.running();
      },
      30s);
  return up;
}

void TestDesktop::startTray() {
  // A 100x24 pixel strip at the top right, matching kTrayArea.
  tray_ = ChildProcess({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                        "--width", "100", "--height", "24"},
                       logDir_ + "/trayer.log");
}

void TestDesktop::key(const std::string& name) {
  capture("xdotool key " + shellQuote(name));
}

void TestDesktop::moveMouse(int x, int y) {
  capture("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
}

// The pause lets the program see the pointer arrive before the button goes down.
void TestDesktop::click(int x, int y, int button) {
  moveMouse(x, y);
  std::this_thread::sleep_for(150ms);
  capture("xdotool click " + std::to_string(button));
}

// In steps, with pauses, as a hand would: the window manager takes the move over
// after the press and needs to see the pointer travel while the button is held.
void TestDesktop::drag(int fromX, int fromY, int toX, int toY) {
  moveMouse(fromX, fromY);
  std::this_thread::sleep_for(150ms);
  // The button is held 300 ms before the pointer moves.
  capture("xdotool mousedown 1");
  std::this_thread::sleep_for(300ms);
  constexpr int kSteps = 10;
  for (int i = 1; i <= kSteps; ++i) {
    // Integer steps from 10 to 110 give 20, 30, ... 110, and the last step lands exactly on the
    // target.
    moveMouse(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps);
    std::this_thread::sleep_for(40ms);
  }
  std::this_thread::sleep_for(200ms);
  capture("xdotool mouseup 1");
}

std::vector<std::string> TestDesktop::findWindows(const std::string& nameRegex, bool onlyVisible) {
  // xdotool prints one window id per line. No match gives an empty vector.
  std::istringstream lines(capture(std::string("xdotool search ") +
                                   (onlyVisible ? "--onlyvisible " : "") + "--name " +
                                   shellQuote(nameRegex)));
  std::vector<std::string> windows;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) windows.push_back(line);
  return windows;
}

std::optional<Rect> TestDesktop::geometry(const std::string& window) {
  // The window is passed unquoted, so it must be an id as findWindows returns. --shell prints
  // lines such as X=10 or WIDTH=400.
  std::istringstream lines(capture("xdotool getwindowgeometry --shell " + window));
  Rect rect;
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (name == "X") rect.x = value, ++found;
    if (name == "Y") rect.y = value, ++found;
    if (name == "WIDTH") rect.width = value, ++found;
    if (name == "HEIGHT") rect.height = value, ++found;
  }
  // All four keys must appear, otherwise the result is nullopt. atoi gives 0 for a value that is
  // not a number.
  if (found != 4) return std::nullopt;
  return rect;
}

std::optional<std::string> TestDesktop::pressUntilWindowShows(const std::string& keyName,
                                                              const std::string& nameRegex,
                                                              std::chrono::milliseconds timeout) {
  std::optional<std::string> window;
  auto shown = [&] {
    const auto windows = findWindows(nameRegex, true);
    if (!windows.empty()) window = windows.front();
    return window.has_value();
  };
  // The outer loop has no pause, because each round already waits up to 1 s after its key press.
  // On timeout, window stays empty.
  waitUntil(
      [&] {
        if (shown()) return true;
        key(keyName);
        return waitUntil(shown, 1s);
      },
      timeout, 0ms);
  return window;
}

bool TestDesktop::isViewable(const std::string& window) {
  // xwininfo reports IsViewable only when the window and all its ancestors are mapped.
  return capture("xwininfo -id " + window).find("Map State: IsViewable") != std::string::npos;
}

}  // namespace norvex::e2e
