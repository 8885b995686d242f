#pragma once

// Programs that a test starts: the test desktop, the recorder, xdotool, the
// program under test. Each dies with the test process (PR_SET_PDEATHSIG), so a
// crashed test leaves nothing running; otherwise the test stops it by PID.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvex::testing {

using namespace std::chrono_literals;

// Generous: waits end as soon as their condition holds.
inline constexpr std::chrono::milliseconds kPatience = 20s;

// Polls condition every few milliseconds until it holds or timeout passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kPatience);

std::int64_t monotonicMicroseconds();

struct ProcessOptions {
  // Changes to this process's environment: a value replaces or adds, nullopt removes.
  std::map<std::string, std::optional<std::string>> environment;
  bool keepStdinOpen = false;  // a pipe the child sees close when it is stopped
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH), with stdout and stderr read into lines.
  ChildProcess(std::vector<std::string> argv, ProcessOptions options = {});
  ~ChildProcess();  // stops it if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::vector<std::string> stdoutLines() const;
  std::vector<std::string> stderrLines() const;
  // Waits for a stdout line that satisfies match; returns it.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds timeout = kPatience);

  // The exit status once the process has ended: its code, or 128 + the signal.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPatience);
  // SIGTERM, and SIGKILL if it has not gone after a while.
  int stop();

 private:
  struct Output;
  static void readLines(std::shared_ptr<Output> output, int fd,
                        std::vector<std::string> Output::*stream);

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::optional<int> status_;
  std::shared_ptr<Output> output_;
  std::thread stdoutReader_;
  std::thread stderrReader_;
};

// Runs a program to its end; its exit status and standard output.
struct RunResult {
  int status = -1;
  std::string out;
};
RunResult runProgram(std::vector<std::string> argv, ProcessOptions options = {});

}  // namespace norvex::testing
