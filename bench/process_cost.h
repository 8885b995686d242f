#pragma once

// What a running process costs, read from /proc: its CPU time, and each of
// its threads' context switches (voluntary and not), which are its wake-ups.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "bench/bench_figures.h"

namespace norvex::bench {

// utime + stime of a process, all its threads, in seconds.
double cpuSeconds(pid_t pid);
// A number field of a /proc status file; 0 when missing.
long long statusField(const std::string& status, const std::string& name);

struct ThreadSample {
  std::string name;
  long long switches = 0;  // voluntary and involuntary context switches
  double cpuSeconds = 0;
};
std::map<int, ThreadSample> sampleThreads(pid_t pid);

// A process's CPU and its threads' wake-ups from construction to finish(),
// with the CPU of a server it works through (the X server, wineserver).
class MeasuredStretch {
 public:
  MeasuredStretch(pid_t process, pid_t server, std::string serverFigure = "xserver_cpu_pct");

  // Adds cpu_pct, the server's figure (-1 without a server to watch),
  // wakeups_per_s and each thread's wake-ups and CPU by name.
  void finish(Figures& figures) const;

 private:
  const pid_t process_, server_;
  const std::string serverFigure_;
  const std::map<int, ThreadSample> threadsBefore_;
  const double cpuBefore_, serverBefore_;
  const std::int64_t start_;
};

}  // namespace norvex::bench
