// The benchmark driver and its measuring processes.
//   norvex_bench all [--repeat N] [--idle-seconds S] [--panel-seconds S] [--clicks N]
//                    [--windows N] [--passes N] [--only
//                    rhythm,wine,delivery,idle,lookup,memory,panel]
//                    [--rhythm-data FILE] [--work DIR]
// runs every figure (or those named) N times (each run in a fresh process where the engine is
// involved, since the clicker's state is the process's) and prints the table, every figure
// beside its goal. --rhythm-data keeps every gap and hold of the first rhythm
// run at each scale, for the plot. The other commands are those processes:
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

namespace norvex::bench {
namespace {

struct Options {
  int repeat = 5;
  int idleSeconds = 30;
  int panelSeconds = 10;
  int clicks = 1000;
  int windows = 200;
  int passes = 1;
  std::string workDir;
  std::string rhythmData;
  std::set<std::string> only;  // empty: every figure

  bool wants(const std::string& figure) const { return only.empty() || only.count(figure); }
};

// Every run's figures, keyed "<figure>.<name>".
using Runs = std::map<std::string, std::vector<double>>;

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

// The game's stand-in reads its queue at once (0) or once per 16 ms frame.
constexpr int kWineFrames[] = {0, 16};

std::string windowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::string wineKey(int frameMs, int scale) {
  return "wine" + std::to_string(frameMs) + "_" + std::to_string(scale);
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

// ---- the table ----

class Table {
 public:
  explicit Table(const Runs& runs) : runs_(runs) {}

  bool has(const std::string& key) const { return runs_.count(key) && !runs_.at(key).empty(); }
  double mid(const std::string& key) const { return has(key) ? median(runs_.at(key)) : NAN; }

  // "median [min .. max]" of the runs.
  std::string cell(const std::string& key, const char* format) const {
    if (!has(key)) return "n/a";
    const std::vector<double>& v = runs_.at(key);
    return number(format, median(v)) + "  [" + number(format, percentile(v, 0)) + " .. " +
           number(format, percentile(v, 100)) + "]";
  }

  void row(const std::string& label, const std::string& value, const std::string& goal = "") {
    std::printf("  %-44s %-30s %s\n", label.c_str(), value.c_str(), goal.c_str());
  }

  static std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
  }

  static std::string verdict(bool met) { return met ? "met" : "MISSED"; }
  // "goal <what>: met" from the median of the runs.
  std::string goal(const std::string& what, const std::string& key, bool (*met)(double)) const {
    return has(key) ? "goal " + what + ": " + verdict(met(mid(key))) : "";
  }

 private:
  const Runs& runs_;
};

void printWine(Table& t);
void printDelivery(Table& t, const Options& options);
void printIdle(Table& t, const Runs& runs, const Options& options);
void printThreads(Table& t, const Runs& runs, const std::string& figure);
void printLookup(Table& t);
void printMemory(Table& t);
void printPanel(Table& t, const Runs& runs, const Options& options);

void printTable(const Runs& runs, const Options& options) {
  Table t(runs);
  const std::string spread = "median of " + std::to_string(options.repeat) + " runs [min .. max]";
  std::printf("\nNorvex benchmarks; every figure is the %s\n", spread.c_str());
  if (!loadAtRuns.empty())
    std::printf("load average (1 min) at the start of the runs: %.2f [%.2f .. %.2f] on %ld cores\n",
                median(loadAtRuns), percentile(loadAtRuns, 0), percentile(loadAtRuns, 100),
                sysconf(_SC_NPROCESSORS_ONLN));

  if (t.has("rhythm0.waits"))
    std::printf(
        "\n1. Rhythm fidelity: real engine on X11, button held by xdotool over the recorder\n");
  for (const int scale : {0, 15}) {
    if (!t.has("rhythm" + std::to_string(scale) + ".waits")) continue;
    const std::string p = "rhythm" + std::to_string(scale) + ".";
    std::printf(" Up Scale Factor %d (%s gaps and holds compared per run)\n", scale,
                Table::number("%.0f", t.mid(p + "waits")).c_str());
    t.row("|delivered - requested|, median (ms)", t.cell(p + "err_median_ms", "%.3f"),
          t.goal("< 0.15 ms", p + "err_median_ms", [](double v) { return v < 0.15; }));
    t.row("|delivered - requested|, p99 (ms)", t.cell(p + "err_p99_ms", "%.3f"),
          t.goal("< 0.5 ms", p + "err_p99_ms", [](double v) { return v < 0.5; }));
    t.row("|delivered - requested|, max (ms)", t.cell(p + "err_max_ms", "%.2f"));
    t.row("clicks/s delivered", t.cell(p + "rate_delivered", "%.3f"));
    t.row("clicks/s requested (traced waits)", t.cell(p + "rate_requested", "%.3f"));
    t.row("clicks/s the table promises (mean trims)", t.cell(p + "rate_nominal", "%.2f"));
    t.row(
        "rate error, delivered vs requested (%)", t.cell(p + "rate_error_pct", "%+.2f"),
        t.goal("within 0.2 %", p + "rate_error_pct", [](double v) { return std::abs(v) <= 0.2; }));
    t.row("  lateness after a wait ends, median (ms)", t.cell(p + "lag_median_ms", "%.3f"));
    t.row("  arrival to next wait start, median (ms)", t.cell(p + "lead_median_ms", "%.3f"));
  }

  if (t.has("floor.sleep_late_median_ms")) {
    std::printf(" The machine's floor, for comparison\n");
    t.row("a bare 10 ms sleep's lateness, median (ms)",
          t.cell("floor.sleep_late_median_ms", "%.3f"));
    t.row("a bare 10 ms sleep's lateness, p99 (ms)", t.cell("floor.sleep_late_p99_ms", "%.3f"));
    t.row("a bare X round trip, median (ms)", t.cell("floor.round_trip_median_ms", "%.3f"));
    t.row("a bare X round trip, p99 (ms)", t.cell("floor.round_trip_p99_ms", "%.3f"));
  }

  if (t.has(wineKey(0, 0) + ".waits") || t.has(wineKey(16, 0) + ".waits")) printWine(t);
  if (t.has("send.err_median_ms")) printDelivery(t, options);
  if (t.has("idle.cpu_pct")) printIdle(t, runs, options);
  if (t.has("lookup.speedup")) printLookup(t);
  if (t.has("memory.peak_rss_mib")) printMemory(t);
  if (t.has("panel.cpu_pct")) printPanel(t, runs, options);
  std::printf("\n");
}

void printWine(Table& t) {
  std::printf(
      "\n1w. Rhythm fidelity, Windows build under Wine: the click thread on the Win32 backend,\n"
      "    SendMessageW into a stand-in that reads its queue at once or once per 16 ms frame\n");
  for (const int frameMs : kWineFrames) {
    for (const int scale : {0, 15}) {
      const std::string p = wineKey(frameMs, scale) + ".";
      if (!t.has(p + "waits")) continue;
      std::printf(" %s, Up Scale Factor %d (%s gaps and holds compared per run)\n",
                  frameMs == 0 ? "reads at once" : "reads once per 16 ms frame", scale,
                  Table::number("%.0f", t.mid(p + "waits")).c_str());
      t.row("|delivered - requested|, median (ms)", t.cell(p + "err_median_ms", "%.3f"));
      t.row("|delivered - requested|, p99 (ms)", t.cell(p + "err_p99_ms", "%.3f"));
      t.row("clicks/s delivered", t.cell(p + "rate_delivered", "%.3f"));
      t.row("clicks/s requested (traced waits)", t.cell(p + "rate_requested", "%.3f"));
      t.row("rate error, delivered vs requested (%)", t.cell(p + "rate_error_pct", "%+.2f"),
            t.goal("within 0.2 %", p + "rate_error_pct",
                   [](double v) { return std::abs(v) <= 0.2; }));
    }
  }
}

void printDelivery(Table& t, const Options& options) {
  std::printf("\n2. Delivery path against xdotool: %d press/release pairs, 10 ms spacing\n",
              options.clicks);
  std::printf("  %-44s %-30s %-30s %s\n", "", "norvex (sendMouseMessage)", "xdotool click",
              "norvex / xdotool");
  const auto pair = [&](const std::string& label, const std::string& key, const char* format) {
    std::printf("  %-44s %-30s %-30s %s\n", label.c_str(), t.cell("send." + key, format).c_str(),
                t.cell("xdotool." + key, format).c_str(),
                Table::number("%.2f", t.mid("send." + key) / t.mid("xdotool." + key)).c_str());
  };
  pair("interval error, median (ms)", "err_median_ms", "%.3f");
  pair("interval error, p99 (ms)", "err_p99_ms", "%.3f");
  pair("CPU s per 1,000 clicks (user+sys)", "cpu_s_per_1000", "%.4f");
  pair("context switches per click", "switches_per_click", "%.2f");
  std::printf(
      "  goal: CPU per click at most xdotool's (<= 1.00 x): %s\n",
      Table::verdict(t.mid("send.cpu_s_per_1000") <= t.mid("xdotool.cpu_s_per_1000")).c_str());
}

void printIdle(Table& t, const Runs& runs, const Options& options) {
  std::printf("\n3. Idle cost: norvex, clicker on, button up, panel hidden, %d s\n",
              options.idleSeconds);
  int byButton = 0;
  for (const double via : runs.at("idle.via_tray")) byButton += via >= 1;
  const int total = int(runs.at("idle.via_tray").size());
  t.row("panel hidden by its minimise button (tray)",
        std::to_string(byButton) + " of " + std::to_string(total) + " runs",
        byButton == total ? "" : "others: xdotool windowunmap");
  t.row("norvex CPU, % of one core", t.cell("idle.cpu_pct", "%.3f"),
        t.goal("< 0.3 %", "idle.cpu_pct", [](double v) { return v < 0.3; }));
  t.row("X server CPU, % of one core", t.cell("idle.xserver_cpu_pct", "%.3f"));
  t.row("wake-ups per second, all threads", t.cell("idle.wakeups_per_s", "%.1f"),
        t.goal("< 60 /s", "idle.wakeups_per_s", [](double v) { return v < 60; }));
  t.row("floor: a bare 1 ms sleep loop, CPU %", t.cell("idle.tick_cpu_pct", "%.3f"));
  t.row("floor: its wake-ups per second", t.cell("idle.tick_wakeups_per_s", "%.1f"));
  printThreads(t, runs, "idle");
}

void printThreads(Table& t, const Runs& runs, const std::string& figure) {
  std::printf("  %-44s %-30s %s\n", "by thread (name)", "wake-ups per second",
              "CPU, % of one core");
  const std::string wakeups = figure + ".thread_wakeups_per_s.";
  for (const auto& [key, values] : runs) {
    if (key.rfind(wakeups, 0) != 0) continue;
    const std::string name = key.substr(wakeups.size());
    std::printf("    %-42s %-30s %s\n", name.c_str(), t.cell(key, "%.1f").c_str(),
                t.cell(figure + ".thread_cpu_pct." + name, "%.3f").c_str());
  }
}

void printLookup(Table& t) {
  std::printf("\n4. Lookup cost: one poll pass's two title lookups, %s top-level windows\n",
              Table::number("%.0f", t.mid("lookup.windows")).c_str());
  t.row("X11 backend, median (ms)", t.cell("lookup.backend_median_ms", "%.3f"),
        t.goal("< 0.3 ms", "lookup.backend_median_ms", [](double v) { return v < 0.3; }));
  t.row("X11 backend, p99 (ms)", t.cell("lookup.backend_p99_ms", "%.3f"));
  t.row("naive walk (a round trip per window), median", t.cell("lookup.naive_median_ms", "%.3f"));
  t.row("naive walk, p99 (ms)", t.cell("lookup.naive_p99_ms", "%.3f"));
  t.row("naive / backend", t.cell("lookup.speedup", "%.1f"),
        t.goal(">= 100", "lookup.speedup", [](double v) { return v >= 100; }));
}

void printMemory(Table& t) {
  std::printf("\n5. Memory: norvex with the panel shown (in front, drawing)\n");
  t.row("peak RSS, /usr/bin/time -v (MiB)", t.cell("memory.peak_rss_mib", "%.1f"));
  t.row("VmHWM while shown (MiB)", t.cell("memory.vmhwm_mib", "%.1f"));
  t.row("RSS before the panel existed (MiB)", t.cell("memory.before_window_mib", "%.1f"));
  t.row("resident, shown: libLLVM (MiB)", t.cell("memory.llvm_mib", "%.1f"));
  t.row("resident, shown: Mesa driver (MiB)", t.cell("memory.mesa_driver_mib", "%.1f"));
  t.row("resident, shown: GL dispatch libraries (MiB)", t.cell("memory.gl_dispatch_mib", "%.1f"));
  t.row("  those three before the panel (MiB)", t.cell("memory.gl_before_mib", "%.1f"));
  t.row("resident, shown: anonymous (MiB)", t.cell("memory.anonymous_mib", "%.1f"));
  t.row("  the same before the panel (MiB)", t.cell("memory.anonymous_before_mib", "%.1f"));
  t.row("resident, shown: other files (MiB)", t.cell("memory.other_files_mib", "%.1f"));
  t.row("CPU in the 3 s after the panel showed (%)", t.cell("memory.shown_cpu_pct", "%.1f"));
}

void printPanel(Table& t, const Runs& runs, const Options& options) {
  std::printf("\n6. Panel in front: norvex, panel shown and focused, clicker off, %d s\n",
              options.panelSeconds);
  int inFront = 0;
  for (const double front : runs.at("panel.in_front")) inFront += front >= 1;
  t.row("panel still in front and focused at the end",
        std::to_string(inFront) + " of " + std::to_string(runs.at("panel.in_front").size()) +
            " runs");
  t.row("norvex CPU, % of one core", t.cell("panel.cpu_pct", "%.2f"),
        t.goal("< 5 %", "panel.cpu_pct", [](double v) { return v < 5; }));
  t.row("X server CPU, % of one core", t.cell("panel.xserver_cpu_pct", "%.2f"));
  t.row("wake-ups per second, all threads", t.cell("panel.wakeups_per_s", "%.1f"));
  printThreads(t, runs, "panel");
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
  for (int i = 1; i <= r && options.wants("idle"); ++i) {
    progress("idle cost", i, r);
    withRetry("idle", [&] {
      add(measureIdle(options.workDir, options.idleSeconds, xServer), "idle", runs);
    });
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
  printTable(runs, options);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: norvex_bench all [--repeat N] [--idle-seconds S] [--panel-seconds S] "
               "[--clicks N] [--windows N] [--passes N]\n"
               "                        [--only rhythm,wine,delivery,idle,lookup,memory,panel]\n"
               "                        [--rhythm-data FILE] [--work DIR]\n"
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
    else if (name == "--only") {
      std::istringstream names(value);
      for (std::string figure; std::getline(names, figure, ',');) options.only.insert(figure);
    } else
      return usage();
  }
  for (const std::string& figure : options.only)
    if (!std::set<std::string>{"rhythm", "wine", "delivery", "idle", "lookup", "memory", "panel"}
             .count(figure))
      return usage();
  if (options.repeat < 1) return usage();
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
