#pragma once

// The driver's settings and every run's figures, and the table they make.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex::bench {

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
  // The programs the start-up and idle figures measure, by name; the first is
  // the reference the others are held against.
  std::vector<std::pair<std::string, std::string>> programs;

  bool wants(const std::string& figure) const { return only.empty() || only.count(figure); }
};

// Every run's figures, keyed "<figure>.<name>".
using Runs = std::map<std::string, std::vector<double>>;

// The game's stand-in reads its queue at once (0) or once per 16 ms frame.
inline constexpr int kWineFrames[] = {0, 16};

inline std::string wineKey(int frameMs, int scale) {
  return "wine" + std::to_string(frameMs) + "_" + std::to_string(scale);
}

// Prints every figure beside its goal; loadAtRuns: the 1-minute load average
// at the start of every run.
void printTable(const Runs& runs, const Options& options, const std::vector<double>& loadAtRuns);

}  // namespace norvex::bench
