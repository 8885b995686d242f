// The report a stuck desktop test leaves before CTest kills it: it has to name
// the program a test waits for and the thread that is stuck.
#include "tests/support/hang_report.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/wait.h"

namespace norvex::test {
namespace {

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The process runs the program named: it has replaced the test's copy of itself.
bool runsCommandLine(pid_t pid, const std::vector<std::string>& argv) {
  std::string expected;
  for (const std::string& argument : argv) expected += argument + '\0';
  return readWhole("/proc/" + std::to_string(pid) + "/cmdline") == expected;
}

// A thread of this process with that name waits in the system call.
bool threadWaitsIn(const std::string& name, long call) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (readWhole(task.path() / "comm") != name + "\n") continue;
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    return static_cast<bool>(syscall >> number) && number == call;
  }
  return false;
}

TEST(HangReport, NamesEachWaitingThreadAndTheChildrenWithTheirCalls) {
  ChildProcess child({"sleep", "60"});
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::thread stuck([&] {
    pthread_setname_np(pthread_self(), "StuckProbe");
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
  });
  // What the report is to name must be there first. (Not ASSERT: the thread
  // must still be released and joined.)
  EXPECT_TRUE(waitUntil([&] {
    return runsCommandLine(child.pid(), {"sleep", "60"});
  })) << "the child never ran sleep";
  EXPECT_TRUE(waitUntil([] { return threadWaitsIn("StuckProbe", SYS_futex); }))
      << "the thread never waited";

  std::mutex reportMutex;
  std::string report;
  {
    HangReport hangReport(50ms, [&](const std::string& text) {
      std::lock_guard lock(reportMutex);
      report = text;
    });
    EXPECT_TRUE(waitUntil([&] {
      std::lock_guard lock(reportMutex);
      return !report.empty();
    })) << "no report";
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  stuck.join();

  EXPECT_NE(report.find(std::to_string(child.pid()) + " sleep 60\n"), std::string::npos) << report;
  EXPECT_NE(report.find("StuckProbe: futex"), std::string::npos) << report;
}

}  // namespace
}  // namespace norvex::test
