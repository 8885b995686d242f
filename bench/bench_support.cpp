#include "bench/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace norvex::bench {

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

double secondsOf(const timeval& time) {
  return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

// ---- processes ----

Child::Child(const std::vector<std::string>& argv, const SpawnOptions& options) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (options.pipeStdin && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.pipeStdout && pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string log = options.logPath.empty() ? "/dev/null" : options.logPath;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeStdin)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (options.pipeStdout)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (options.pipeStdin) close(in[0]), stdinFd_ = in[1];
  if (options.pipeStdout) close(out[1]), stdoutFd_ = out[0];
  if (failed) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv.front());
  }
}

Child::~Child() {
  stop();
  if (stdinFd_ >= 0) close(stdinFd_);
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

Child::Child(Child&& other) noexcept {
  *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  stop();
  if (stdinFd_ >= 0) close(stdinFd_);
  if (stdoutFd_ >= 0) close(stdoutFd_);
  pid_ = std::exchange(other.pid_, -1);
  stdinFd_ = std::exchange(other.stdinFd_, -1);
  stdoutFd_ = std::exchange(other.stdoutFd_, -1);
  buffered_ = std::move(other.buffered_);
  reaped_ = std::exchange(other.reaped_, false);
  return *this;
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto newline = buffered_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (stdoutFd_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd p{stdoutFd_, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, std::size_t(n));
  }
}

std::vector<std::string> Child::readRemainingLines() {
  if (stdoutFd_ >= 0) {
    char chunk[65536];
    for (ssize_t n; (n = read(stdoutFd_, chunk, sizeof chunk)) > 0;)
      buffered_.append(chunk, std::size_t(n));
  }
  std::vector<std::string> lines;
  std::istringstream in(buffered_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  buffered_.clear();
  return lines;
}

void Child::closeStdin() {
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
}

int Child::wait(rusage* usage) {
  if (pid_ <= 0 || reaped_) return -1;
  int status = 0;
  rusage ignored{};
  while (wait4(pid_, &status, 0, usage ? usage : &ignored) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Child::stop() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const bool ended = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5s);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  reaped_ = true;
}

int runProgram(const std::vector<std::string>& argv) {
  Child child(argv, {});
  return child.wait();
}

std::string captureProgram(const std::vector<std::string>& argv) {
  Child child(argv, {false, true, ""});
  std::string output;
  for (const std::string& line : child.readRemainingLines()) output += line + "\n";
  child.wait();
  return output;
}

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (runProgram(argv) != 0) throw std::runtime_error("xdotool " + arguments.front() + " failed");
}

// ---- the recorder ----

Recorder::Recorder(const std::string& title, Place place)
    : place_(place),
      process_({recorderPath(), title, std::to_string(place.x), std::to_string(place.y),
                std::to_string(place.width), std::to_string(place.height)},
               {true, true, ""}) {
  const auto ready = process_.readLine(20s);
  if (!ready || ready->rfind("ready ", 0) != 0)
    throw std::runtime_error("the recorder window \"" + title + "\" did not appear");
  std::istringstream in(ready->substr(6));
  in >> window_ >> originX_ >> originY_;
}

std::vector<Arrival> Recorder::finish() {
  process_.closeStdin();
  std::vector<Arrival> arrivals;
  for (const std::string& line : process_.readRemainingLines()) {
    std::istringstream in(line);
    char kind = 0;
    int sent = 0;
    long long ns = 0;
    Arrival a;
    if (!(in >> kind >> a.button >> sent >> ns)) continue;
    a.press = kind == 'p';
    a.sent = sent != 0;
    a.ns = ns;
    arrivals.push_back(a);
  }
  process_.wait();
  return arrivals;
}

void focusRecorder(const Recorder& recorder) {
  xdotool({"windowactivate", "--sync", std::to_string(recorder.window())});
  xdotool({"mousemove", "--sync", std::to_string(recorder.centreX()),
           std::to_string(recorder.centreY())});
}

// ---- figures ----

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p / 100.0 * double(values.size()));
  const std::size_t index = rank < 1 ? 0 : std::size_t(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

void printResult(const std::string& key, double value) {
  std::printf("result %s %.9g\n", key.c_str(), value);
  std::fflush(stdout);
}

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot find my own program");
  return std::string(path, std::size_t(n));
}

std::string recorderPath() {
  return NORVEX_BENCH_RECORDER;
}
std::string norvexPath() {
  return NORVEX_BENCH_PROGRAM;
}

}  // namespace norvex::bench
