// The benchmark driver and its measuring processes.
//   norvex_bench all [--repeat N] [--idle-seconds S] [--panel-seconds S] [--clicks N]
//                    [--windows N] [--passes N] [--only
//                    rhythm,wine,delivery,startup,idle,lookup,memory,panel]
//                    [--rhythm-data FILE] [--work DIR] [--program NAME=PATH ...]
// runs every figure (or those named) N times (each run in a fresh process where the engine is
// involved, since the clicker's state is the process's) and prints the table, every figure
// beside its goal. --rhythm-data keeps every gap and hold of the first rhythm
// run at each scale, for the plot. --program (repeatable) names the programs the
// start-up and idle figures measure, the first the reference (default: this build's). The other
// commands are those processes:
//   norvex_bench rhythm <up scale factor> <passes> [<data file>]
//   norvex_bench send <window> <x> <y> <count>
//   norvex_bench lookup <windows> <passes>
//   norvex_bench floor
//   norvex_bench tick <seconds>
// Expects DISPLAY to name a desktop with a window manager, and
// NORVEX_BENCH_XSERVER_PID the X server's process (for its CPU use). The wine
// figure runs the Windows build's rhythm program (the mingw-bench preset) with
// `wine`, in the prefix WINEPREFIX names.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "bench/bench_table.h"

namespace norvex::bench {
namespace {

std::string tail(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    text += "\n  " + lines[i];
  return text;
}

// Runs one measuring program and adds its result lines under the prefix.
void measureCommand(const std::vector<std::string>& argv, const std::string& prefix, Runs& runs) {
  ChildProcess child(argv);
  // A rhythm run with many passes takes minutes.
  const std::optional<int> status = child.waitForExit(std::chrono::hours(1));
  Figures figures;
  for (const std::string& line : child.stdoutLines()) {
    std::istringstream in(line);
    std::string word, key;
    double value = 0;
    if (in >> word >> key >> value && word == "result") figures.emplace_back(key, value);
  }
  if (status != 0 || figures.empty())
    throw std::runtime_error(argv[1] + " run failed:" + tail(child.stderrLines(), 5));
  for (const auto& [key, value] : figures) runs[prefix + "." + key].push_back(value);
}

// One of this program's own measuring processes.
void measureInProcess(const std::vector<std::string>& arguments, const std::string& prefix,
                      Runs& runs) {
  std::vector<std::string> argv = {selfPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  measureCommand(argv, prefix, runs);
}

std::string windowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::vector<std::string> wineRhythmCommand(int frameMs, int scale, int passes,
                                           const std::string& workDir) {
  const std::string build = NORVEX_BENCH_WINDOWS_BUILD;
  return {"wine",
          build + "/bench/windows/wine_rhythm.exe",
          std::to_string(scale),
          std::to_string(passes),
          std::to_string(frameMs),
          windowsPath(build + "/tests/wine/windows/wine_target.exe"),
          windowsPath(workDir + "/" + wineKey(frameMs, scale) + ".log")};
}

void add(const Figures& figures, const std::string& prefix, Runs& runs) {
  for (const auto& [key, value] : figures) runs[prefix + "." + key].push_back(value);
}

// On a loaded machine a run now and then fails (an event the recorder never
// got, a window manager too slow): that run is made again once, and said so,
// rather than the whole table lost.
template <typename Measure>
void withRetry(const std::string& what, Measure measure) {
  try {
    measure();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "norvex_bench: %s failed (%s); once more\n", what.c_str(), error.what());
    measure();
  }
}

// The machine is shared: the 1-minute load average at the start of every run.
std::vector<double> loadAtRuns;

void progress(const std::string& what, int run, int of) {
  std::ifstream in("/proc/loadavg");
  double load = NAN;
  in >> load;
  loadAtRuns.push_back(load);
  std::fprintf(stderr, "norvex_bench: %s, run %d of %d (load average %.2f)\n", what.c_str(), run,
               of, load);
}

int runAll(Options options) {
  if (options.workDir.empty()) {
    char pattern[] = "/tmp/norvex-bench.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a work folder");
    options.workDir = pattern;
  } else {
    std::filesystem::create_directories(options.workDir);
  }
  const char* serverPid = std::getenv("NORVEX_BENCH_XSERVER_PID");
  const pid_t xServer = serverPid ? std::atoi(serverPid) : 0;
  const int r = options.repeat;
  Runs runs;
  if (!options.rhythmData.empty() && options.wants("rhythm")) {
    std::ofstream data(options.rhythmData, std::ios::trunc);
    data << "# requested_ms delivered-requested_ms kind up_scale_factor\n";
    if (!data) throw std::runtime_error("cannot write " + options.rhythmData);
  }
  for (int i = 1; i <= r && options.wants("rhythm"); ++i) {
    for (const int scale : {0, 15}) {
      progress("rhythm at Up Scale Factor " + std::to_string(scale), i, r);
      std::vector<std::string> arguments = {"rhythm", std::to_string(scale),
                                            std::to_string(options.passes)};
      if (i == 1 && !options.rhythmData.empty()) arguments.push_back(options.rhythmData);
      withRetry("rhythm",
                [&] { measureInProcess(arguments, "rhythm" + std::to_string(scale), runs); });
    }
    withRetry("floor", [&] { measureInProcess({"floor"}, "floor", runs); });
  }
  for (int i = 1; i <= r && options.wants("wine"); ++i) {
    for (const int frameMs : kWineFrames) {
      for (const int scale : {0, 15}) {
        progress("Windows build under Wine, frame " + std::to_string(frameMs) +
                     " ms, Up Scale Factor " + std::to_string(scale),
                 i, r);
        withRetry("wine rhythm", [&] {
          measureCommand(wineRhythmCommand(frameMs, scale, options.passes, options.workDir),
                         wineKey(frameMs, scale), runs);
        });
      }
    }
  }
  for (int i = 1; i <= r && options.wants("delivery"); ++i) {
    progress("delivery through sendMouseMessage and through xdotool", i, r);
    withRetry("delivery", [&] { add(measureDelivery(false, options.clicks), "send", runs); });
    withRetry("delivery", [&] { add(measureDelivery(true, options.clicks), "xdotool", runs); });
  }
  for (int i = 1; i <= r && options.wants("startup"); ++i) {
    for (const auto& [name, program] : options.programs) {
      progress("start-up of " + name, i, r);
      withRetry("startup",
                [&] { add(measureStartUp(program, options.workDir), "startup_" + name, runs); });
    }
  }
  for (int i = 1; i <= r && options.wants("idle"); ++i) {
    for (std::size_t k = 0; k < options.programs.size(); ++k) {
      const auto& [name, program] = options.programs[k];
      progress("idle cost of " + name, i, r);
      withRetry("idle", [&] {
        add(measureIdle(program, options.workDir, options.idleSeconds, xServer),
            k == 0 ? "idle" : "idle_" + name, runs);
      });
      if (k != 0 || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) continue;
      progress("idle cost of " + name + " in the StatusNotifierItem tray", i, r);
      withRetry("idle", [&] {
        add(measureIdle(program, options.workDir, options.idleSeconds, xServer,
                        IdleTray::statusNotifier),
            "idle_sni", runs);
      });
    }
  }
  for (int i = 1; i <= r && options.wants("lookup"); ++i) {
    progress("lookup cost", i, r);
    withRetry("lookup", [&] {
      measureInProcess({"lookup", std::to_string(options.windows), "200"}, "lookup", runs);
    });
  }
  for (int i = 1; i <= r && options.wants("memory"); ++i) {
    progress("memory", i, r);
    withRetry("memory", [&] { add(measureMemory(options.workDir), "memory", runs); });
  }
  for (int i = 1; i <= r && options.wants("panel"); ++i) {
    progress("panel in front", i, r);
    withRetry("panel", [&] {
      add(measurePanel(options.workDir, options.panelSeconds, xServer), "panel", runs);
    });
  }
  printTable(runs, options, loadAtRuns);
  return 0;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: norvex_bench all [--repeat N] [--idle-seconds S] [--panel-seconds S] "
      "[--clicks N] [--windows N] [--passes N]\n"
      "                        [--only rhythm,wine,delivery,startup,idle,lookup,memory,"
      "panel]\n"
      "                        [--rhythm-data FILE] [--work DIR] [--program NAME=PATH ...]\n"
      "       norvex_bench rhythm <up scale factor> <passes> [<data file>]\n"
      "       norvex_bench send <window> <x> <y> <count>\n"
      "       norvex_bench lookup <windows> <passes>\n"
      "       norvex_bench floor\n"
      "       norvex_bench tick <seconds>\n");
  return 2;
}

int dispatch(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  const std::string& command = args[0];
  if (command == "rhythm" && (args.size() == 3 || args.size() == 4))
    return runRhythm(std::stoi(args[1]), std::stoi(args[2]), args.size() == 4 ? args[3] : "");
  if (command == "send" && args.size() == 5)
    return runSender(std::stoul(args[1]), std::stoi(args[2]), std::stoi(args[3]),
                     std::stoi(args[4]));
  if (command == "lookup" && args.size() == 3)
    return runLookup(std::stoi(args[1]), std::stoi(args[2]));
  if (command == "tick" && args.size() == 2) return runTick(std::stoi(args[1]));
  if (command == "floor" && args.size() == 1) return runFloor();
  if (command != "all") return usage();
  Options options;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "--repeat")
      options.repeat = std::stoi(value);
    else if (name == "--idle-seconds")
      options.idleSeconds = std::stoi(value);
    else if (name == "--panel-seconds")
      options.panelSeconds = std::stoi(value);
    else if (name == "--rhythm-data")
      options.rhythmData = value;
    else if (name == "--clicks")
      options.clicks = std::stoi(value);
    else if (name == "--windows")
      options.windows = std::stoi(value);
    else if (name == "--passes")
      options.passes = std::stoi(value);
    else if (name == "--work")
      options.workDir = value;
    else if (name == "--program" && value.find('=') != std::string::npos)
      options.programs.emplace_back(value.substr(0, value.find('=')),
                                    value.substr(value.find('=') + 1));
    else if (name == "--only") {
      std::istringstream names(value);
      for (std::string figure; std::getline(names, figure, ',');) options.only.insert(figure);
    } else
      return usage();
  }
  for (const std::string& figure : options.only)
    if (!std::set<std::string>{"rhythm", "wine", "delivery", "startup", "idle", "lookup", "memory",
                               "panel"}
             .count(figure))
      return usage();
  if (options.repeat < 1) return usage();
  if (options.programs.empty()) options.programs.emplace_back("norvex", norvexPath());
  return runAll(options);
}

}  // namespace
}  // namespace norvex::bench

int main(int argc, char** argv) {
  try {
    return norvex::bench::dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "norvex_bench: %s\n", error.what());
    return 1;
  }
}
