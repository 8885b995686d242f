// Figures 3, 5 and 6: the real norvex program as a user runs it. The panel is
// found, read and clicked through the X server like a user would.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/bench_figures.h"
#include "bench/process_cost.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/support/status_notifier.h"
#include "tests/support/text_file.h"

namespace norvex::bench {
namespace {

using test::Rect;
using test::Screenshot;

// The panel once Insert has made it appear and its first frame is drawn.
std::string openPanel(pid_t program) {
  std::string whyNot;
  const std::optional<test::ShownPanel> panel = test::openPanelWithInsert(program, 30s, whyNot);
  if (!panel) throw std::runtime_error("no panel on Insert: " + whyNot);
  return panel->window;
}

bool statusIsOn(const Rect& panel) {
  const std::optional<Screenshot> shot = Screenshot::take();
  return shot && shot->count(test::placedIn(test::kStatusText, panel), test::isGreen) > 20;
}

double kilobytesToMiB(long long kb) {
  return double(kb) / 1024.0;
}

// Resident memory of the mappings, grouped: LLVM (llvmpipe compiles shaders
// with it), Mesa's driver, the GL dispatch libraries, other files, anonymous.
struct ResidentSplit {
  long long llvmKb = 0, mesaDriverKb = 0, glDispatchKb = 0, otherFilesKb = 0, anonymousKb = 0;
};

bool pathHas(const std::string& path, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (path.find(part) != std::string::npos) return true;
  return false;
}

ResidentSplit residentSplit(pid_t pid) {
  ResidentSplit split;
  std::istringstream smaps(test::readTextFile("/proc/" + std::to_string(pid) + "/smaps"));
  std::string path;
  for (std::string line; std::getline(smaps, line);) {
    const auto colon = line.find(':');
    const bool header = colon == std::string::npos || line.find('-') < colon;
    if (header) {
      // address perms offset dev inode [path]
      std::istringstream fields(line);
      std::string skip;
      for (int i = 0; i < 5; ++i) fields >> skip;
      path.clear();
      std::getline(fields >> std::ws, path);
      continue;
    }
    if (line.rfind("Rss:", 0) != 0) continue;
    const long long kb = std::atoll(line.c_str() + 4);
    if (path.empty() || path[0] == '[')
      split.anonymousKb += kb;
    else if (pathHas(path, {"libLLVM"}))
      split.llvmKb += kb;
    else if (pathHas(path, {"/dri/", "libgallium", "libGLX_mesa", "libEGL_mesa", "libgbm"}))
      split.mesaDriverKb += kb;
    else if (pathHas(path, {"libGL", "libglapi", "libEGL", "libOpenGL", "libdrm"}))
      split.glDispatchKb += kb;
    else
      split.otherFilesKb += kb;
  }
  return split;
}

long long statusKb(pid_t pid, const std::string& name) {
  return statusField(test::readTextFile("/proc/" + std::to_string(pid) + "/status"), name);
}

}  // namespace

int runTick(int seconds) {
  // The same sleep as the backend's: an absolute deadline 1 ms ahead.
  const std::int64_t end = monotonicNs() + std::int64_t(seconds) * 1'000'000'000;
  while (monotonicNs() < end) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
  return 0;
}

Figures measureStartUp(const std::string& program, const std::string& workDir) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess norvex({program}, {.logPath = workDir + "/norvex-startup.log"});
  // A short pause between looks: fine enough for a figure of milliseconds,
  // without a spinning core slowing the start it measures.
  while (!test::keyboardHookListens(norvex.pid())) {
    std::this_thread::sleep_for(200us);
    if (std::chrono::steady_clock::now() - start > 20s)
      throw std::runtime_error(program + " did not reach its hidden state");
    if (norvex.waitForExit(0ms)) throw std::runtime_error(program + " ended while starting");
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  norvex.stop();
  return {{"ms", ms}};
}

Figures measureIdle(const std::string& program, const std::string& workDir, int seconds,
                    pid_t xServerPid, IdleTray tray) {
  std::optional<test::StandInWatcher> watcher;
  if (tray == IdleTray::statusNotifier) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) throw std::runtime_error("no session bus for the StatusNotifierItem tray");
    watcher.emplace(bus);
  }
  ChildProcess norvex({program}, {.logPath = workDir + "/norvex-idle.log"});
  // Before Insert first: the panel is already made there, hidden.
  if (!waitUntil([&] { return test::keyboardHookListens(norvex.pid()); }, 30s))
    throw std::runtime_error("the keyboard hook never listened");
  std::this_thread::sleep_for(2s);
  Figures beforeInsert;
  {
    const MeasuredStretch stretch(norvex.pid(), xServerPid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stretch.finish(beforeInsert);
  }
  const std::string panel = openPanel(norvex.pid());
  // The window's tray learns of the watcher once the window is there.
  if (watcher && !waitUntil([&] { return watcher->hostQuestions() > 0; }, 10s))
    throw std::runtime_error("norvex never asked the watcher whether a host is there");
  const std::optional<Rect> r = test::windowRect(panel);
  if (!r) throw std::runtime_error("the panel has no place on the screen");
  xdotool({"key", "g"});
  if (!waitUntil([&] { return statusIsOn(*r); }, 5s, 100ms))
    throw std::runtime_error("the toggle key did not turn the clicker on");

  // The panel's own minimise button sends it to the tray.
  test::click(test::centreOf(test::placedIn(test::kMinimizeButton, *r)));
  double viaTray = 1;
  if (!waitUntil([&] { return !test::isViewable(panel); }, 5s) ||
      (watcher && !waitUntil([&] { return !watcher->items().empty(); }, 5s))) {
    viaTray = 0;
    xdotool({"windowunmap", panel});
    if (!waitUntil([&] { return !test::isViewable(panel); }, 5s))
      throw std::runtime_error("the panel could not be hidden");
  }
  // Away from the tray and every window; the button stays up.
  xdotool({"mousemove", "--sync", "5", "700"});
  std::this_thread::sleep_for(2s);

  const MeasuredStretch stretch(norvex.pid(), xServerPid);
  // Alongside, what a bare 1 ms sleep loop costs on this machine right now.
  ChildProcess tick({selfPath(), "tick", std::to_string(seconds)});
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Figures figures{{"via_tray", viaTray}};
  stretch.finish(figures);
  for (const auto& [name, value] : beforeInsert)
    if (name == "cpu_pct" || name == "wakeups_per_s")
      figures.emplace_back("before_insert_" + name, value);
  if (kill(norvex.pid(), 0) != 0) throw std::runtime_error("norvex ended during the idle time");

  if (!tick.waitForExit(60s)) throw std::runtime_error("the tick loop did not end");
  const rusage& tickUsage = tick.resourceUsage();
  figures.emplace_back("tick_cpu_pct", cpuSecondsOf(tick) / seconds * 100);
  figures.emplace_back("tick_wakeups_per_s",
                       double(tickUsage.ru_nvcsw + tickUsage.ru_nivcsw) / seconds);
  norvex.stop();
  return figures;
}

Figures measurePanel(const std::string& workDir, int seconds, pid_t xServerPid) {
  ChildProcess norvex({norvexPath()}, {.logPath = workDir + "/norvex-panel.log"});
  const std::string panel = openPanel(norvex.pid());
  const auto handle = WindowHandle{std::stoull(panel)};
  test::activateWindow(handle);
  if (!waitUntil([&] { return test::isActiveWindow(panel); }, 5s))
    throw std::runtime_error("the panel did not take the focus");
  // Off the panel, so that no hover changes what it draws.
  xdotool({"mousemove", "--sync", "5", "700"});
  std::this_thread::sleep_for(2s);

  const MeasuredStretch stretch(norvex.pid(), xServerPid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Figures figures;
  stretch.finish(figures);
  if (kill(norvex.pid(), 0) != 0) throw std::runtime_error("norvex ended with its panel in front");
  // Still in front at the end, or the figure is not the one it claims to be.
  const bool inFront = test::isViewable(panel) && test::isActiveWindow(panel);
  figures.emplace_back("in_front", inFront ? 1.0 : 0.0);
  norvex.stop();
  return figures;
}

Figures measureMemory(const std::string& workDir) {
  const std::string timeLog = workDir + "/time-v.txt";
  std::remove(timeLog.c_str());
  ChildProcess timed({"/usr/bin/time", "-v", "-o", timeLog, norvexPath()},
                     {.logPath = workDir + "/norvex-memory.log"});
  pid_t pid = 0;
  const std::string children =
      "/proc/" + std::to_string(timed.pid()) + "/task/" + std::to_string(timed.pid()) + "/children";
  if (!waitUntil([&] { return (pid = std::atoi(test::readTextFile(children).c_str())) > 0; }, 10s))
    throw std::runtime_error("norvex did not start under /usr/bin/time");
  // Before Insert: the workers and the X connections, no window yet.
  std::this_thread::sleep_for(1500ms);
  const long long beforeWindowKb = statusKb(pid, "VmRSS");
  const ResidentSplit beforeSplit = residentSplit(pid);

  openPanel(pid);
  // In front, the panel draws frame after frame; let it settle into that.
  const double cpuStart = cpuSeconds(pid);
  const std::int64_t start = monotonicNs();
  std::this_thread::sleep_for(3s);
  const double shownCpuPct =
      (cpuSeconds(pid) - cpuStart) / (double(monotonicNs() - start) / 1e9) * 100;
  const long long hwmKb = statusKb(pid, "VmHWM");
  const ResidentSplit shownSplit = residentSplit(pid);

  kill(pid, SIGTERM);
  if (!timed.waitForExit()) throw std::runtime_error("norvex did not end under /usr/bin/time");
  long long timeMaxKb = 0;
  const std::string report = test::readTextFile(timeLog);
  const std::string label = "Maximum resident set size (kbytes):";
  if (const auto at = report.find(label); at != std::string::npos)
    timeMaxKb = std::atoll(report.c_str() + at + label.size());
  if (timeMaxKb <= 0) throw std::runtime_error("/usr/bin/time gave no maximum resident size");
  return {{"peak_rss_mib", kilobytesToMiB(timeMaxKb)},
          {"vmhwm_mib", kilobytesToMiB(hwmKb)},
          {"before_window_mib", kilobytesToMiB(beforeWindowKb)},
          {"llvm_mib", kilobytesToMiB(shownSplit.llvmKb)},
          {"mesa_driver_mib", kilobytesToMiB(shownSplit.mesaDriverKb)},
          {"gl_dispatch_mib", kilobytesToMiB(shownSplit.glDispatchKb)},
          {"gl_before_mib", kilobytesToMiB(beforeSplit.llvmKb + beforeSplit.mesaDriverKb +
                                           beforeSplit.glDispatchKb)},
          {"anonymous_mib", kilobytesToMiB(shownSplit.anonymousKb)},
          {"anonymous_before_mib", kilobytesToMiB(beforeSplit.anonymousKb)},
          {"other_files_mib", kilobytesToMiB(shownSplit.otherFilesKb)},
          {"shown_cpu_pct", shownCpuPct}};
}

}  // namespace norvex::bench
