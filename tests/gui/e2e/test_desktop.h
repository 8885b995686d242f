#pragma once

// A throw-away X desktop for end-to-end tests: Xvfb on a display it picks
// itself, openbox, and optionally trayer as the system tray. Everything is
// started as a child process and stopped by its PID.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvex::e2e {

using namespace std::chrono_literals;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Output goes to logPath. Inherits the environment (and so DISPLAY) and every
  // descriptor opened without close-on-exec.
  ChildProcess(const std::vector<std::string>& argv, const std::string& logPath);
  ~ChildProcess() { stop(); }
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  bool running();
  // The exit code once the process has ended by itself; empty when it is
  // still running at the deadline or ended through a signal.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL if it lingers; always reaps.
  void stop();

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Polls until the condition holds or the timeout passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s,
               std::chrono::milliseconds interval = 100ms);

// Runs a shell command and returns its standard output.
std::string capture(const std::string& command);
// Runs a shell command with its output appended to the log; its exit code.
int runLogged(const std::string& command, const std::string& logPath);
std::string shellQuote(const std::string& text);

class Screenshot {
 public:
  // The whole screen, through ImageMagick's import; empty when it fails.
  static std::optional<Screenshot> take();

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  // How many pixels of the region (clipped to the screen) match.
  int count(const Rect& region, const std::function<bool(Rgb)>& match) const;
  // The bounding box of the matching pixels in the region; empty if none.
  std::optional<Rect> boundsOf(const Rect& region, const std::function<bool(Rgb)>& match) const;
  // Writes a PNG for people to look at.
  void save(const std::string& path) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

class TestDesktop {
 public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;
  // The tray sits at the top right corner of the screen.
  static constexpr Rect kTrayArea{kWidth - 100, 0, 100, 24};

  // Starts Xvfb (with any extra serverArgs) and openbox, and trayer when
  // withTray, and points DISPLAY at them. logDir receives their output.
  TestDesktop(const std::string& logDir, bool withTray,
              const std::vector<std::string>& serverArgs = {});
  ~TestDesktop();

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }
  void startTray();
  bool trayRunning() { return tray_.started() && tray_.running(); }

  // Input, through xdotool.
  void key(const std::string& name);
  void moveMouse(int x, int y);
  void click(int x, int y, int button = 1);
  void drag(int fromX, int fromY, int toX, int toY);

  // Windows, through xdotool; ids as xdotool prints them.
  std::vector<std::string> findWindows(const std::string& nameRegex, bool onlyVisible);
  std::optional<Rect> geometry(const std::string& window);
  // Presses the key about once a second until a visible window of that name
  // shows (a program may still be setting up when the first press comes).
  std::optional<std::string> pressUntilWindowShows(const std::string& keyName,
                                                   const std::string& nameRegex,
                                                   std::chrono::milliseconds timeout = 30s);
  bool isViewable(const std::string& window);

 private:
  bool startServer(const std::string& logDir, const std::vector<std::string>& serverArgs);
  bool serverAnswers();
  bool waitForWindowManager();

  std::string logDir_;
  std::string display_;
  bool ready_ = false;
  ChildProcess server_;
  ChildProcess windowManager_;
  ChildProcess tray_;
};

}  // namespace norvex::e2e
