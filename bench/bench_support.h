#pragma once

// What every benchmark needs: child processes, xdotool, the recorder window,
// statistics and the result lines that the driver collects.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvex::bench {

using namespace std::chrono_literals;

std::int64_t monotonicNs();
double secondsOf(const timeval& time);

// Polls until the condition holds or the timeout passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = 10ms);

struct SpawnOptions {
  bool pipeStdin = false;   // keep a pipe to its standard input
  bool pipeStdout = false;  // read its standard output through a pipe
  std::string logPath;      // where its standard error (and output, if not piped) go
};

class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const SpawnOptions& options);
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The next line of its output; empty at the end or the deadline.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Everything it still writes, until it closes its output.
  std::vector<std::string> readRemainingLines();
  void closeStdin();
  // Waits for the end; the exit code (128 + signal when killed) and its resource use.
  int wait(rusage* usage = nullptr);
  // SIGTERM, then SIGKILL after 5 s; reaps it.
  void stop();

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string buffered_;
  bool reaped_ = false;
};

// Runs a program to its end, output to /dev/null; its exit code.
int runProgram(const std::vector<std::string>& argv);
// Runs a program to its end; its standard output.
std::string captureProgram(const std::vector<std::string>& argv);
// xdotool on $DISPLAY; throws when it fails.
void xdotool(const std::vector<std::string>& arguments);

struct Arrival {
  bool press = false;
  unsigned button = 0;
  bool sent = false;  // XSendEvent, not made by the X server from input
  std::int64_t ns = 0;
};

struct Place {
  int x = 300, y = 200, width = 500, height = 400;
};

// bench_recorder in a window of its own. Throws when the window does not appear.
class Recorder {
 public:
  explicit Recorder(const std::string& title = "Minecraft 1.7.10", Place place = {});
  unsigned long window() const { return window_; }
  int centreX() const { return originX_ + place_.width / 2; }
  int centreY() const { return originY_ + place_.height / 2; }
  // Ends the recorder and returns every event it received, in order.
  std::vector<Arrival> finish();

 private:
  Place place_;
  Child process_;
  unsigned long window_ = 0;
  int originX_ = 0, originY_ = 0;
};

// Makes the recorder the active window with the pointer over its middle.
void focusRecorder(const Recorder& recorder);

// Sorted copies, nearest-rank percentiles.
double percentile(std::vector<double> values, double p);
inline double median(const std::vector<double>& values) {
  return percentile(values, 50);
}

// "result <key> <value>": what a measuring process hands to the driver.
void printResult(const std::string& key, double value);

// This program, which also runs the measuring processes.
std::string selfPath();
// Paths baked in by CMake.
std::string recorderPath();
std::string norvexPath();

}  // namespace norvex::bench
