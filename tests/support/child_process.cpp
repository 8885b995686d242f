/*
 * Starts a program with fork and exec in an environment of its own, and either appends its
 * standard output and error to a log file or captures each one through a pipe that a background
 * thread reads. The text and end-of-stream flags live in an Output shared by pointer and guarded
 * by one mutex, whose condition variable wakes waitForLine and waitForExit as text arrives or a
 * stream closes. waitForExit waits on a pidfd when the kernel gives one and otherwise polls reap;
 * stop escalates from SIGTERM to SIGKILL. The free functions read /proc to report a process's
 * thread names, whether its threads block in poll or select, and its CPU time.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/syscalls.h"
#include "tests/support/text_file.h"

extern char** environ;

namespace norvex::test {

// Shared with the reader threads, which may outlive the ChildProcess when
// something the child started keeps its output open.
struct ChildProcess::Output {
  struct Stream {
    std::string text;
    // Set to false once the reader hits end of file, or from the start when the output goes to a
    // log file.
    bool open = true;
  };
  mutable std::mutex mutex;
  std::condition_variable changed;
  Stream streams[2];  // standard output, standard error
};

namespace {

constexpr int kStdout = 0, kStderr = 1;

std::vector<std::string> environmentWith(const ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    // Entries without '=' are skipped, and a repeated name keeps its last value.
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    // An empty value removes the variable. The result comes out sorted by name, because it is
    // built from the map.
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers point into the strings, so the vector must stay unchanged until exec. The
  // trailing nullptr ends the list, as exec requires.
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void makePipe(int fds[2]) {
  // O_CLOEXEC closes every pipe end in the child at exec, so it keeps only the copies that dup2
  // put on descriptors 0 to 2.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

int exitStatusOf(int waitStatus) {
  // A process killed by a signal reports 128 plus its number, as shells do: SIGTERM gives 143 and
  // SIGKILL 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Complete lines, and the unfinished last one once the stream has ended.
std::vector<std::string> linesOf(const std::string& text, bool ended) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // "a\nb" gives {"a"} while the stream is open and {"a", "b"} after it ends.
  if (ended && start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ProcessOptions options)
    : output_(std::make_shared<Output>()) {
  // The environment and argument vectors are built before fork, so the child does not allocate.
  std::vector<std::string> environment = environmentWith(options);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> environmentPointers = pointersTo(environment);
  const bool logged = !options.logPath.empty();
  int in[2], out[2] = {-1, -1}, err[2] = {-1, -1};
  makePipe(in);
  if (logged) {
    // Standard output and error share one descriptor opened with O_APPEND, so each write lands at
    // the end of the log.
    out[1] = open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out[1] < 0) throw std::runtime_error("cannot write " + options.logPath);
    err[1] = out[1];
  } else {
    makePipe(out);
    makePipe(err);
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec: other threads may hold locks.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come, so the child exits at
    // once.
    if (getppid() != parent) _exit(127);
    // Dispositions set to ignore survive exec, so SIGPIPE is reset to its default.
    signal(SIGPIPE, SIG_DFL);
    dup2(options.keepStdinOpen ? in[0] : open("/dev/null", O_RDONLY), STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvpe(argvPointers[0], argvPointers.data(), environmentPointers.data());
    // Reached only if exec failed; 127 is the shells' "command not found" status.
    _exit(127);
  }
  // Left at -1 when the kernel has no pidfd_open, and waitForExit then falls back to polling.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  close(in[0]);
  if (options.keepStdinOpen)
    stdinFd_ = in[1];
  else
    close(in[1]);
  close(out[1]);
  if (logged) {
    // With a log there are no reader threads; marking both streams ended makes waitForLine and
    // waitForExit stop waiting on output at once.
    for (Output::Stream& stream : output_->streams) stream.open = false;
    return;
  }
  close(err[1]);
  // Each thread holds its own shared_ptr, so Output stays alive while a reader runs, even after
  // the ChildProcess is gone.
  stdoutReader_ = std::thread(readStream, output_, out[0], kStdout);
  stderrReader_ = std::thread(readStream, output_, err[0], kStderr);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this == &other) return *this;
  // The child this object already holds is stopped first, and its readers are detached.
  release();
  pid_ = std::exchange(other.pid_, -1);
  pidFd_ = std::exchange(other.pidFd_, -1);
  stdinFd_ = std::exchange(other.stdinFd_, -1);
  status_ = std::exchange(other.status_, std::nullopt);
  usage_ = other.usage_;
  output_ = std::move(other.output_);
  stdoutReader_ = std::move(other.stdoutReader_);
  stderrReader_ = std::move(other.stderrReader_);
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

void ChildProcess::release() {
  // Stops the child so it does not outlive the object. The readers are detached rather than
  // joined, because a process the child started may still hold the pipe open.
  if (pid_ > 0) stop();
  if (pidFd_ >= 0) close(pidFd_);
  pidFd_ = -1;
  for (std::thread* reader : {&stdoutReader_, &stderrReader_})
    if (reader->joinable()) reader->detach();
}

void ChildProcess::readStream(std::shared_ptr<Output> output, int fd, int stream) {
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; 0 (end of file) or any other error ends the stream.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(output->mutex);
    output->streams[stream].text.append(buffer, static_cast<std::size_t>(count));
    output->changed.notify_all();
  }
  close(fd);
  std::lock_guard lock(output->mutex);
  output->streams[stream].open = false;
  output->changed.notify_all();
}

std::string ChildProcess::stdoutText() const {
  std::lock_guard lock(output_->mutex);
  return output_->streams[kStdout].text;
}

std::vector<std::string> ChildProcess::stdoutLines() const {
  std::lock_guard lock(output_->mutex);
  const Output::Stream& stream = output_->streams[kStdout];
  return linesOf(stream.text, !stream.open);
}

std::vector<std::string> ChildProcess::stderrLines() const {
  std::lock_guard lock(output_->mutex);
  const Output::Stream& stream = output_->streams[kStderr];
  return linesOf(stream.text, !stream.open);
}

std::optional<std::string> ChildProcess::waitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(output_->mutex);
  std::optional<std::string> found;
  // The predicate runs again on each notify and checks every complete line so far, earlier ones
  // included, returning the first match. The wait also ends when standard output closes, and
  // nullopt means a timeout or an ended stream with no match.
  output_->changed.wait_for(lock, timeout, [&] {
    const Output::Stream& stream = output_->streams[kStdout];
    for (const std::string& line : linesOf(stream.text, !stream.open)) {
      if (match(line)) {
        found = line;
        return true;
      }
    }
    return !stream.open;
  });
  return found;
}

void ChildProcess::closeStdin() {
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
}

bool ChildProcess::reap() {
  if (status_) return true;
  int waitStatus = 0;
  // WNOHANG returns at once while the child runs. Once a status is cached, wait4 is not called
  // again, and usage_ receives the child's resource usage.
  if (wait4(pid_, &waitStatus, WNOHANG, &usage_) == pid_) status_ = exitStatusOf(waitStatus);
  return status_.has_value();
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  // A moved-from or never-started object only returns what it has cached.
  if (pid_ <= 0) return status_;
  if (pidFd_ >= 0) {
    // Readable once the process has ended: no polling while it runs.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ended{pidFd_, POLLIN, 0};
      // poll may return early, for example on a signal; the loop then reaps again and recomputes
      // the time left, so the total stays within the timeout.
      poll(&ended, 1, static_cast<int>(left.count()));
    }
  } else {
    waitUntil([this] { return reap(); }, timeout, 10ms);
  }
  if (status_ && (stdoutReader_.joinable() || stderrReader_.joinable())) {
    // Its output ends with it, unless a process it started still holds it.
    std::unique_lock lock(output_->mutex);
    // Gives the readers two seconds to see end of file. If they do not, they stay joinable, and
    // release() detaches them later.
    const bool ended = output_->changed.wait_for(lock, 2s, [this] {
      return !output_->streams[kStdout].open && !output_->streams[kStderr].open;
    });
    lock.unlock();
    if (ended)
      for (std::thread* reader : {&stdoutReader_, &stderrReader_})
        if (reader->joinable()) reader->join();
  }
  return status_;
}

int ChildProcess::stop() {
  closeStdin();
  // A process that has already been reaped gets no signal, since its pid may belong to another
  // process by then.
  if (pid_ > 0 && !reap()) {
    kill(pid_, SIGTERM);
    if (!waitForExit(10s)) {
      kill(pid_, SIGKILL);
      waitForExit(10s);
    }
  }
  // -1 if even SIGKILL did not end it within ten seconds.
  return status_.value_or(-1);
}

RunResult runProgram(std::vector<std::string> argv, ProcessOptions options,
                     std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(argv), std::move(options));
  RunResult result;
  result.status = child.waitForExit(timeout).value_or(-1);
  // On a timeout the child is stopped, so the status becomes 143, or 137 after SIGKILL, or -1.
  if (result.status < 0) result.status = child.stop();
  result.out = child.stdoutText();
  // Standard error is rebuilt from its lines, each ending in "\n", while standard output is kept
  // exactly as it was read.
  result.err = joined(child.stderrLines());
  return result;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> threadNames(pid_t pid) {
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // With an error_code, a process that has gone yields an empty list instead of throwing.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

bool hasThreadNamed(pid_t pid, const std::string& name) {
  const std::vector<std::string> names = threadNames(pid);
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool keyboardHookListens(pid_t pid) {
  constexpr const char* kKeyboardThread = "KeyboardHookThr";  // as the kernel cuts it
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != kKeyboardThread) continue;
    std::ifstream syscall(task.path() / "syscall");
    long call = -1;
    std::string fds, count;
    // The syscall file holds the call number and then its arguments in hex; for poll the second
    // argument is the descriptor count, so this asks for exactly two. Only the first thread with
    // that name is checked, and a thread shown as running fails the parse and gives false.
    if (!(syscall >> call >> fds >> count)) return false;
    return (call == kPollCall || call == kPpollCall) && std::stol(count, nullptr, 16) == 2;
  }
  return false;
}

bool mainThreadWaitsForEvents(pid_t pid) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall";
  std::istringstream fields(readTextFile(path));
  long call = -1;
  // "running", or a blocked thread outside a system call, gives fewer than six numbers, and that
  // counts as not waiting.
  if (!(fields >> call)) return false;
  std::vector<unsigned long long> args;
  for (std::string arg; args.size() < 6 && fields >> arg;)
    args.push_back(std::stoull(arg, nullptr, 16));
  if (args.size() < 6) return false;
  switch (call) {
    case kPollCall:
      // Read as 64 bits, so only the low 32 bits are compared with -1, poll's timeout that waits
      // indefinitely. For ppoll a null timespec, and for both select calls a null timeout in
      // argument 4, likewise wait without end.
      return args[1] >= 2 && std::uint32_t(args[2]) == 0xffffffffu;  // an int -1
    case kPpollCall:
      return args[1] >= 2 && args[2] == 0;
    case kSelectCall:
    case kPselectCall:
      return args[4] == 0;
    default:
      return false;
  }
}

double cpuSeconds(pid_t pid) {
  const std::string stat = readTextFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold spaces; the state, the third field, follows it.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string skipped;
  // Skips fields 3 to 13, leaving field 14 (user time) and field 15 (system time) next.
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long userTicks = 0, systemTicks = 0;
  if (!(fields >> userTicks >> systemTicks))
    throw std::runtime_error("no CPU times for process " + std::to_string(pid));
  // Ticks are converted to seconds with the clock rate: 250 ticks at 100 per second give 2.5
  // seconds.
  return double(userTicks + systemTicks) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace norvex::test
