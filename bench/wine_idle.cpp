// The Windows build's cost while it waits, under Wine, measured from outside:
// every thread's wake-ups (context switches, voluntary or not) and the CPU of
// norvex.exe and of wineserver, in the states a user leaves it in for hours:
// before Insert; the clicker off with the panel in the tray; on with the game
// behind another window; on with the game in front (no button held).
//   norvex_wine_idle [--seconds S] [--repeat N] [--work DIR] [--program NORVEX.EXE]
// Starts its own X desktop and a fresh Wine prefix in DIR; needs the cross
// build of scripts/build-windows.sh (build/mingw), whose norvex.exe it
// measures unless another is named.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/process_cost.h"
#include "tests/support/panel_view.h"
#include "tests/support/text_file.h"
#include "tests/wine/wine_desktop.h"

namespace norvex::bench {
namespace {

struct State {
  const char* key;
  const char* what;
  double wakeupGoal;  // per second, the whole process
};
const State kStates[] = {
    {"before_insert", "before Insert", 60},
    {"off_in_tray", "clicker off, panel in the tray", 60},
    {"on_game_behind", "clicker on, game behind another window", 150},
    {"on_game_in_front", "clicker on, game in front, no button held", -1},
};

// wineserver of the prefix in use: the only one running.
pid_t wineserverPid() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm = test::readTextFile(entry.path().string() + "/comm");
    if (comm.rfind("wineserver", 0) == 0) return std::stoi(name);
  }
  return 0;
}

void settle() {
  // Past whatever the last step set going (a frame, a title read of a new window).
  std::this_thread::sleep_for(3s);
}

Figures measureState(pid_t norvex, int seconds) {
  settle();
  const MeasuredStretch stretch(norvex, wineserverPid(), "wineserver_cpu_pct");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Figures figures;
  stretch.finish(figures);
  if (kill(norvex, 0) != 0) throw std::runtime_error("norvex.exe ended while measured");
  return figures;
}

// One run through the four states, in one norvex.exe.
std::map<std::string, Figures> measureRun(const std::string& workDir, int seconds,
                                          const std::string& program) {
  const std::string artifacts = workDir + "/run";
  std::filesystem::remove_all(artifacts);
  std::filesystem::create_directories(artifacts);
  test::WineDesktop wine(artifacts, {}, workDir + "/prefix");
  auto game = wine.startTarget("Minecraft 1.7.10", 10, 300);
  auto other = wine.startTarget("Notes", 710, 300);
  if (!game || !other) throw std::runtime_error("the stand-in windows did not come up");
  if (!wine.activate(*game)) throw std::runtime_error("the game did not take the focus");
  ChildProcess norvex = wine.run(program, {}, "norvex.log");
  // Away from every window; the button stays up.
  test::moveMouseTo({500, 740});

  std::map<std::string, Figures> states;
  states["before_insert"] = measureState(norvex.pid(), seconds);

  const auto panel = wine.openPanel(*game, norvex, "norvex.log");
  if (!panel) throw std::runtime_error("no panel on Insert");
  test::click(test::centreOf(test::placedIn(test::kMinimizeButton, panel->rect)));
  if (!waitUntil([&] { return !test::isViewable(panel->window); }, 10s))
    throw std::runtime_error("the panel did not go to the tray");
  test::moveMouseTo({500, 740});
  states["off_in_tray"] = measureState(norvex.pid(), seconds);

  if (!wine.activate(*game)) throw std::runtime_error("the game did not take the focus");
  test::pressKey("g");
  if (!wine.activate(*other)) throw std::runtime_error("the other window did not take the focus");
  states["on_game_behind"] = measureState(norvex.pid(), seconds);

  if (!wine.activate(*game)) throw std::runtime_error("the game did not take the focus");
  test::moveMouseTo({500, 740});
  states["on_game_in_front"] = measureState(norvex.pid(), seconds);
  norvex.stop();
  return states;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run(int seconds, int repeat, const std::string& workDir, const std::string& program) {
  std::filesystem::create_directories(workDir);
  const std::string prefix = workDir + "/prefix";
  if (runProgram({"bash", "tests/wine/make_prefix.sh", prefix}).status != 0)
    throw std::runtime_error("no Wine prefix (run from the source tree)");
  std::map<std::string, std::map<std::string, std::vector<double>>> runs;
  for (int i = 1; i <= repeat; ++i) {
    std::fprintf(stderr, "wine idle: run %d of %d\n", i, repeat);
    for (const auto& [state, figures] : measureRun(workDir, seconds, program))
      for (const auto& [name, value] : figures) runs[state][name].push_back(value);
  }
  runProgram({"bash", "tests/wine/make_prefix.sh", "--stop", prefix});

  std::printf("%s under Wine, %d s per state, median of %d runs\n", program.c_str(), seconds,
              repeat);
  std::printf("%-44s %12s %8s %12s %10s\n", "state", "wake-ups/s", "goal", "norvex CPU %",
              "wineserver CPU %");
  for (const State& state : kStates) {
    auto& figures = runs[state.key];
    const double wakeups = median(figures["wakeups_per_s"]);
    char goal[32] = "-";
    if (state.wakeupGoal > 0)
      std::snprintf(goal, sizeof goal, "< %.0f%s", state.wakeupGoal,
                    wakeups < state.wakeupGoal ? "" : " !");
    std::printf("%-44s %12.1f %8s %12.2f %10.2f\n", state.what, wakeups, goal,
                median(figures["cpu_pct"]), median(figures["wineserver_cpu_pct"]));
    for (const auto& [name, values] : figures)
      if (name.rfind("thread_wakeups_per_s.", 0) == 0 && median(values) >= 1)
        std::printf("    %-40s %12.1f\n", name.substr(21).c_str(), median(values));
  }
  return 0;
}

}  // namespace
}  // namespace norvex::bench

int main(int argc, char** argv) {
  int seconds = 15, repeat = 3;
  std::string workDir = "build/wine-idle";
  std::string program = norvex::test::windowsProgram("app/norvex.exe");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (name == "--repeat")
      repeat = std::atoi(argv[i + 1]);
    else if (name == "--work")
      workDir = argv[i + 1];
    else if (name == "--program")
      program = std::filesystem::absolute(argv[i + 1]);
  }
  if (argc % 2 == 0 || seconds < 1 || repeat < 1) {
    std::fprintf(stderr,
                 "usage: norvex_wine_idle [--seconds S] [--repeat N] [--work DIR] "
                 "[--program NORVEX.EXE]\n");
    return 2;
  }
  try {
    return norvex::bench::run(seconds, repeat, std::filesystem::absolute(workDir), program);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "norvex_wine_idle: %s\n", error.what());
    return 1;
  }
}
