#pragma once

// Programs that a test or a benchmark starts: the test desktop, the recorder,
// xdotool, the program under test. Each dies with the thread that started it
// (PR_SET_PDEATHSIG), so a crashed test leaves nothing running; otherwise it
// is stopped by its PID.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace norvex::test {

struct ProcessOptions {
  // Changes to this process's environment: a value replaces or adds, nullopt removes.
  std::map<std::string, std::optional<std::string>> environment;
  bool keepStdinOpen = false;  // a pipe the child sees close when it is stopped
  // Where its standard output and error are appended; empty: they are read
  // into the ChildProcess.
  std::string logPath;
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH).
  ChildProcess(std::vector<std::string> argv, ProcessOptions options = {});
  ~ChildProcess();  // stops it if it still runs
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  pid_t pid() const { return pid_; }
  bool running() { return !waitForExit(0ms); }

  // What it wrote so far, as it wrote it; a line still being written is left
  // out of the lines until the stream ends.
  std::string stdoutText() const;
  std::vector<std::string> stdoutLines() const;
  std::vector<std::string> stderrLines() const;
  // Waits for a stdout line that satisfies match; returns it.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds timeout = kPatience);

  // Ends its standard input (with keepStdinOpen).
  void closeStdin();
  // The exit status once the process has ended: its code, or 128 + the signal.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPatience);
  // What it used, it and the children it waited for, once it has ended.
  const rusage& resourceUsage() const { return usage_; }
  // SIGTERM, and SIGKILL if it has not gone after a while; its exit status.
  int stop();

 private:
  struct Output;
  static void readStream(std::shared_ptr<Output> output, int fd, int stream);
  bool reap();
  void release();

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int stdinFd_ = -1;
  std::optional<int> status_;
  rusage usage_{};
  std::shared_ptr<Output> output_;
  std::thread stdoutReader_;
  std::thread stderrReader_;
};

// Runs a program to its end (stopped after the timeout); its exit status and output.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult runProgram(std::vector<std::string> argv, ProcessOptions options = {},
                     std::chrono::milliseconds timeout = 60s);

// Output lines back as one text, each line ended, for failure messages and whole-text checks.
std::string joined(const std::vector<std::string>& lines);

// The names of a running process's threads, as the kernel has them.
std::vector<std::string> threadNames(pid_t pid);
bool hasThreadNamed(pid_t pid, const std::string& name);
// Whether norvex's keyboard hook waits for its next event, so that a key
// pressed from now on reaches it: its thread sits in poll() on its X
// connection and its wake-up, which it enters only once its events are
// selected (the kernel shows a thread's blocking call in /proc).
bool keyboardHookListens(pid_t pid);
// Whether the main thread of a program built on GLFW sleeps in
// glfwWaitEvents: poll or ppoll on two or more descriptors with no time-out
// (Xlib's wait for a reply polls one), or select with none (GLFW 3.3).
bool mainThreadWaitsForEvents(pid_t pid);
// The CPU time a running process has used so far, user and system, in seconds.
double cpuSeconds(pid_t pid);

}  // namespace norvex::test
