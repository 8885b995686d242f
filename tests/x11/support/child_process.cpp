/*
 * Starts a program through fork and execvpe with its stdout and stderr piped back to this process,
 * and turns its output into lines. The Output block is owned jointly by the ChildProcess and its
 * two reader threads, which append lines to it under its mutex and signal its condition variable.
 * waitForLine and waitForExit wait on that signal. waitForExit caches the reaped status so that
 * stop and the destructor can be called afterwards without reaping twice.
 */
#include "tests/x11/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace norvex::testing {

// Shared with the reader threads, which may outlive the ChildProcess when
// something the child started keeps its output open.
struct ChildProcess::Output {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> stdoutLines;
  std::vector<std::string> stderrLines;
  int openStreams = 2;
};

namespace {

// Entries without an '=' are dropped. Because the result comes from a std::map, it is sorted by
// name, and a name given twice keeps its last value. For example, {"PULSE_SERVER": nullopt}
// removes an inherited PULSE_SERVER.
std::vector<std::string> environmentWith(const ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The pointers point into strings, so the vector passed in must outlive them and must not be
// resized. The trailing nullptr is the terminator that execvpe requires.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// With O_CLOEXEC, other children started from this process do not inherit these pipes and so
// cannot hold them open. dup2 clears the flag on the copies placed at 0, 1 and 2.
void makePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// A death by signal maps past 128 in the same way a shell reports it, so SIGTERM gives 143.
int exitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

// The condition is checked once before the deadline is, so a zero timeout still tests it one time.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

// The monotonic clock does not jump when the wall clock is changed, so differences between two
// readings are true durations.
std::int64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000LL + now.tv_nsec / 1'000;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, ProcessOptions options)
    : output_(std::make_shared<Output>()) {
  std::vector<std::string> environment = environmentWith(options);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> environmentPointers = pointersTo(environment);
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  // The pid is taken before fork so that the child can tell whether its parent died before the
  // death signal was armed.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec: other threads may hold locks.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent exited before prctl took effect, so no SIGTERM would ever arrive.
    if (getppid() != parent) _exit(127);
    // An ignored SIGPIPE would stay ignored across exec, so the default is restored here.
    signal(SIGPIPE, SIG_DFL);
    dup2(options.keepStdinOpen ? in[0] : open("/dev/null", O_RDONLY), STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvpe(argvPointers[0], argvPointers.data(), environmentPointers.data());
    _exit(127);
  }
  // The child's ends are closed here so that a reader sees end of file once the child and anything
  // it started close theirs.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (options.keepStdinOpen)
    stdinFd_ = in[1];
  else
    close(in[1]);
  stdoutReader_ = std::thread(readLines, output_, out[0], &Output::stdoutLines);
  stderrReader_ = std::thread(readLines, output_, err[0], &Output::stderrLines);
}

// Readers still blocked, because a descendant holds a pipe, are detached. Their shared_ptr keeps
// Output alive until they finish.
ChildProcess::~ChildProcess() {
  stop();
  for (std::thread* reader : {&stdoutReader_, &stderrReader_})
    if (reader->joinable()) reader->detach();
}

// The member pointer selects which vector this thread fills. A line has its newline removed, and a
// read error other than EINTR is treated as end of file.
void ChildProcess::readLines(std::shared_ptr<Output> output, int fd,
                             std::vector<std::string> Output::*stream) {
  std::vector<std::string>& lines = (*output).*stream;
  std::string partial;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(count));
    std::lock_guard lock(output->mutex);
    // The loop splits off only complete lines. The text after the last newline waits in partial
    // for the next read.
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      lines.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
    output->changed.notify_all();
  }
  close(fd);
  std::lock_guard lock(output->mutex);
  // An unterminated last line is still kept.
  if (!partial.empty()) lines.push_back(partial);
  // When this count reaches zero, both streams have ended and waitForExit may join the readers.
  --output->openStreams;
  output->changed.notify_all();
}

std::vector<std::string> ChildProcess::stdoutLines() const {
  std::lock_guard lock(output_->mutex);
  return output_->stdoutLines;
}

std::vector<std::string> ChildProcess::stderrLines() const {
  std::lock_guard lock(output_->mutex);
  return output_->stderrLines;
}

// Only stdout is searched, starting from its first line, so lines read before the call can match.
std::optional<std::string> ChildProcess::waitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(output_->mutex);
  std::size_t checked = 0;
  std::optional<std::string> found;
  // checked survives between wakeups, so each line is tested once. If nothing matches before the
  // timeout, found stays empty.
  output_->changed.wait_for(lock, timeout, [&] {
    for (; checked < output_->stdoutLines.size(); ++checked) {
      if (match(output_->stdoutLines[checked])) {
        found = output_->stdoutLines[checked];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  waitUntil(
      [this] {
        if (status_) return true;
        int waitStatus = 0;
        // status_ caches the result so that a later call never calls waitpid on a pid that has
        // already been reaped.
        if (waitpid(pid_, &waitStatus, WNOHANG) == pid_) status_ = exitStatusOf(waitStatus);
        return status_.has_value();
      },
      timeout);
  if (status_) {
    // Its output ends with it, unless a process it started still holds it.
    std::unique_lock lock(output_->mutex);
    // The output is given up to 2s to close. Only then are the readers joined, so the lines read
    // afterwards are complete.
    if (output_->changed.wait_for(lock, 2s, [this] { return output_->openStreams == 0; })) {
      lock.unlock();
      for (std::thread* reader : {&stdoutReader_, &stderrReader_})
        if (reader->joinable()) reader->join();
    }
  }
  return status_;
}

// Closing the stdin pipe first lets a child that watches it end by itself. A second call does
// nothing more than return the cached status. The result is -1 if the child outlived both waits.
int ChildProcess::stop() {
  if (stdinFd_ >= 0) {
    close(stdinFd_);
    stdinFd_ = -1;
  }
  if (!status_) {
    kill(pid_, SIGTERM);
    if (!waitForExit(10s)) {
      kill(pid_, SIGKILL);
      waitForExit(10s);
    }
  }
  return status_.value_or(-1);
}

RunResult runProgram(std::vector<std::string> argv, ProcessOptions options) {
  ChildProcess child(std::move(argv), std::move(options));
  RunResult result;
  // After 60s the status is -1 and the destructor stops the program. Every line is given a newline
  // when the output is rejoined.
  result.status = child.waitForExit(60s).value_or(-1);
  for (const std::string& line : child.stdoutLines()) result.out += line + "\n";
  return result;
}

}  // namespace norvex::testing
