/*
 * Watches for a hang: if a HangReport lives past its limit, its watchdog thread reports where each
 * thread of this process and its descendants is blocked. whereThreadsWait reads /proc. parents
 * maps each pid to its parent, processTree collects the descendants of the root, and for each task
 * the report gives its name, the current system call, named by syscallName, and the kernel wait
 * channel. The destructor sets the end flag under the mutex and joins, so a report is written only
 * if the limit passes first.
 */
#include "tests/support/hang_report.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/syscalls.h"
#include "tests/support/text_file.h"

namespace norvex::test {
namespace {

std::string trimmed(std::string text) {
  // /proc files end in a newline (comm) or a NUL (cmdline); both are trimmed, along with spaces
  // left from replacing NULs.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == ' '))
    text.pop_back();
  return text;
}

// "running", or the call's number and its arguments.
std::string blockingCall(const std::string& syscallLine) {
  // The syscall file starts with a number while the thread is blocked and with a word such as
  // "running" otherwise; a word is returned unchanged.
  if (syscallLine.empty() || !::isdigit(static_cast<unsigned char>(syscallLine[0])))
    return syscallLine;
  return syscallName(std::stol(syscallLine));
}

// Parent of each process, from /proc/<pid>/stat ("pid (comm) state ppid ...").
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> parentOf;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = readTextFile(entry.path() / "stat");
    // The last ')' is searched for because comm may itself contain spaces or parentheses; state
    // and then ppid follow it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) parentOf[pid_t(std::stol(name))] = parent;
  }
  return parentOf;
}

std::vector<pid_t> processTree(pid_t root) {
  const std::map<pid_t, pid_t> parentOf = parents();
  std::vector<pid_t> tree = {root};
  // The list grows while it is scanned by index: root 10 with child 11, whose child is 12, gives
  // [10, 11, 12].
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parentOf)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

void printToStderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string whereThreadsWait(pid_t root) {
  std::ostringstream out;
  for (const pid_t pid : processTree(root)) {
    const std::string process = "/proc/" + std::to_string(pid);
    std::string command = readTextFile(process + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    out << pid << " " << trimmed(command) << "\n";
    // With an error_code, a process that has already ended gives an empty listing instead of an
    // exception.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
      const std::string path = task.path();
      out << "  " << task.path().filename().string() << " " << trimmed(readTextFile(path + "/comm"))
          << ": " << blockingCall(trimmed(readTextFile(path + "/syscall"))) << " in "
          << trimmed(readTextFile(path + "/wchan")) << "\n";
    }
  }
  return out.str();
}

HangReport::HangReport(std::chrono::milliseconds after, Sink sink) {
  if (!sink) sink = printToStderr;
  watchdog_ = std::thread([this, after, sink = std::move(sink)] {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and an end set before the wait began; true means the
    // object ended in time and nothing is reported.
    if (ended_.wait_for(lock, after, [this] { return end_; })) return;
    // The report is built without the lock, so the destructor can set end_ meanwhile.
    lock.unlock();
    sink("still running after " + std::to_string(after.count()) +
         " ms; where this process and its children wait:\n" + whereThreadsWait(getpid()));
  });
}

HangReport::~HangReport() {
  {
    // Setting end_ under the mutex keeps the watchdog from checking the flag and then missing the
    // notify.
    std::lock_guard lock(mutex_);
    end_ = true;
  }
  ended_.notify_all();
  // join also waits for a report that is still being written.
  watchdog_.join();
}

}  // namespace norvex::test
