// The report a stuck desktop test leaves before CTest kills it: it has to name
// the program a test waits for and the thread that is stuck.
#include "tests/support/hang_report.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/wait.h"

namespace norvex::test {
namespace {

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
