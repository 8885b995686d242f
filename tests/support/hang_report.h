#pragma once

// CTest kills a test that runs past its timeout without a word about where it
// was. A desktop test that is still running shortly before that says where
// each of its threads, and each thread of the programs it started, waits.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace norvex::test {

// The desktop layers' tests have 180 s under CTest; the report comes first.
inline constexpr std::chrono::milliseconds kHangReportAfter = std::chrono::seconds(150);

class HangReport {
 public:
  using Sink = std::function<void(const std::string&)>;
  // Reports once, after `after`, unless destroyed before; to stderr by default.
  explicit HangReport(std::chrono::milliseconds after = kHangReportAfter, Sink sink = {});
  ~HangReport();
  HangReport(const HangReport&) = delete;
  HangReport& operator=(const HangReport&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool end_ = false;  // guarded by mutex_
  std::thread watchdog_;
};

// One line per thread of the process and of all its descendants: the process's
// command line, the thread's name, and the system call and kernel function it
// is blocked in, as /proc shows them.
std::string whereThreadsWait(pid_t root);

}  // namespace norvex::test
