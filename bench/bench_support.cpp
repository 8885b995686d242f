#include "bench/bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace norvex::bench {

double secondsOf(const timeval& time) {
  return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

double cpuSecondsOf(const ChildProcess& process) {
  return secondsOf(process.resourceUsage().ru_utime) + secondsOf(process.resourceUsage().ru_stime);
}

RecorderWindow startRecorder() {
  return RecorderWindow("Minecraft 1.7.10", {300, 200, 500, 400}, test::EventReport::atEnd);
}

void focusRecorder(const RecorderWindow& recorder) {
  test::activateWindow(recorder.handle());
  xdotool({"mousemove", "--sync", std::to_string(recorder.centre().x),
           std::to_string(recorder.centre().y)});
}

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot find my own program");
  return std::string(path, std::size_t(n));
}

std::string norvexPath() {
  return NORVEX_BENCH_PROGRAM;
}

}  // namespace norvex::bench
