// The benchmark table: every figure, median and spread of the runs, beside its goal.
#include "bench/bench_table.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rhythm_figures.h"

namespace norvex::bench {
namespace {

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
void printStartUp(Table& t, const Options& options);
void printThreads(Table& t, const Runs& runs, const std::string& figure);
void printLookup(Table& t);
void printMemory(Table& t);
void printPanel(Table& t, const Runs& runs, const Options& options);

void printWine(Table& t) {
  std::printf(
      "\n1w. Rhythm fidelity, Windows build under Wine: the click thread on the Win32 backend,\n"
      "    SendMessageCallbackW into a stand-in that reads its queue at once or once per 16 ms "
      "frame\n");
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
  if (t.has("idle.before_insert_wakeups_per_s")) {
    t.row("before Insert (panel made, hidden): wake-ups per second",
          t.cell("idle.before_insert_wakeups_per_s", "%.1f"));
    t.row("before Insert: norvex CPU, % of one core", t.cell("idle.before_insert_cpu_pct", "%.3f"));
  }
  t.row("floor: a bare 1 ms sleep loop, CPU %", t.cell("idle.tick_cpu_pct", "%.3f"));
  t.row("floor: its wake-ups per second", t.cell("idle.tick_wakeups_per_s", "%.1f"));
  printThreads(t, runs, "idle");
  if (t.has("idle_sni.wakeups_per_s")) {
    t.row("wake-ups per second, in the StatusNotifierItem tray",
          t.cell("idle_sni.wakeups_per_s", "%.1f"),
          "goal as in the XEmbed tray: " +
              Table::verdict(t.mid("idle_sni.wakeups_per_s") <= t.mid("idle.wakeups_per_s") + 1.0));
    t.row("norvex CPU, % of one core, in the StatusNotifierItem tray",
          t.cell("idle_sni.cpu_pct", "%.3f"));
    printThreads(t, runs, "idle_sni");
  }
  for (std::size_t k = 1; k < options.programs.size(); ++k) {
    const std::string key = "idle_" + options.programs[k].first + ".";
    if (!t.has(key + "wakeups_per_s")) continue;
    t.row("wake-ups per second, " + options.programs[k].first,
          t.cell(key + "wakeups_per_s", "%.1f"),
          "goal as " + options.programs[0].first + ": " +
              Table::verdict(std::abs(t.mid(key + "wakeups_per_s") - t.mid("idle.wakeups_per_s")) <=
                             1.0));
    t.row("norvex CPU, % of one core, " + options.programs[k].first,
          t.cell(key + "cpu_pct", "%.3f"));
  }
}

void printStartUp(Table& t, const Options& options) {
  std::printf(
      "\n3s. Start-up: from the start to the hidden state (keyboard hook waiting for Insert)\n");
  const std::string reference = "startup_" + options.programs[0].first + ".ms";
  for (const auto& [name, program] : options.programs) {
    const std::string key = "startup_" + name + ".ms";
    std::string goal;
    if (key != reference && t.has(reference) && t.has(key)) {
      const double ratio = t.mid(key) / t.mid(reference);
      goal = Table::number("%.2f x", ratio) + " of " + options.programs[0].first +
             ", goal <= 1.2 x: " + Table::verdict(ratio <= 1.2);
    }
    t.row(name + " (ms)", t.cell(key, "%.1f"), goal);
  }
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

}  // namespace

void printTable(const Runs& runs, const Options& options, const std::vector<double>& loadAtRuns) {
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
  if (t.has("startup_" + options.programs[0].first + ".ms")) printStartUp(t, options);
  if (t.has("idle.cpu_pct")) printIdle(t, runs, options);
  if (t.has("lookup.speedup")) printLookup(t);
  if (t.has("memory.peak_rss_mib")) printMemory(t);
  if (t.has("panel.cpu_pct")) printPanel(t, runs, options);
  std::printf("\n");
}

}  // namespace norvex::bench
