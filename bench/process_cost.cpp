// What a running process costs, read from /proc.
#include "bench/process_cost.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>

#include "bench/bench_support.h"
#include "tests/support/text_file.h"

namespace norvex::bench {
namespace {

// utime + stime of a process (all its threads) or a thread, in seconds.
double cpuSecondsAt(const std::string& procPath) {
  const std::string stat = test::readTextFile(procPath + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 3..13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) in >> field;
  in >> utime >> stime;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

double cpuSeconds(pid_t pid) {
  return cpuSecondsAt("/proc/" + std::to_string(pid));
}

long long statusField(const std::string& status, const std::string& name) {
  const auto at = status.find(name + ":");
  if (at == std::string::npos) return 0;
  return std::atoll(status.c_str() + at + name.size() + 1);
}

std::map<int, ThreadSample> sampleThreads(pid_t pid) {
  std::map<int, ThreadSample> threads;
  const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(taskDir.c_str());
  if (!dir) return threads;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = taskDir + "/" + entry->d_name;
    const std::string status = test::readTextFile(path + "/status");
    std::string name = test::readTextFile(path + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    threads[std::atoi(entry->d_name)] = {name,
                                         statusField(status, "voluntary_ctxt_switches") +
                                             statusField(status, "nonvoluntary_ctxt_switches"),
                                         cpuSecondsAt(path)};
  }
  closedir(dir);
  return threads;
}

namespace {

// Wake-ups of all threads, and each thread's by name; several may share one
// (GLFW's and Mesa's helpers).
void addThreadFigures(const std::map<int, ThreadSample>& threadsBefore,
                      const std::map<int, ThreadSample>& threadsAfter, double elapsed,
                      Figures& figures) {
  long long total = 0;
  std::map<std::string, ThreadSample> byName;
  for (const auto& [tid, after] : threadsAfter) {
    const auto before = threadsBefore.find(tid);
    const bool old = before != threadsBefore.end();
    const long long switches = after.switches - (old ? before->second.switches : 0);
    total += switches;
    byName[after.name].switches += switches;
    byName[after.name].cpuSeconds += after.cpuSeconds - (old ? before->second.cpuSeconds : 0);
  }
  figures.emplace_back("wakeups_per_s", double(total) / elapsed);
  for (const auto& [name, sample] : byName) {
    figures.emplace_back("thread_wakeups_per_s." + name, double(sample.switches) / elapsed);
    figures.emplace_back("thread_cpu_pct." + name, sample.cpuSeconds / elapsed * 100);
  }
}

}  // namespace

MeasuredStretch::MeasuredStretch(pid_t process, pid_t server, std::string serverFigure)
    : process_(process),
      server_(server),
      serverFigure_(std::move(serverFigure)),
      threadsBefore_(sampleThreads(process)),
      cpuBefore_(cpuSeconds(process)),
      serverBefore_(server > 0 ? cpuSeconds(server) : 0),
      start_(monotonicNs()) {}

void MeasuredStretch::finish(Figures& figures) const {
  const double cpu = cpuSeconds(process_) - cpuBefore_;
  const double server = server_ > 0 ? cpuSeconds(server_) - serverBefore_ : -1;
  const auto threadsAfter = sampleThreads(process_);
  const double elapsed = double(monotonicNs() - start_) / 1e9;
  figures.emplace_back("cpu_pct", cpu / elapsed * 100);
  figures.emplace_back(serverFigure_, server_ > 0 ? server / elapsed * 100 : -1);
  addThreadFigures(threadsBefore_, threadsAfter, elapsed, figures);
}

}  // namespace norvex::bench
