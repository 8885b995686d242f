#pragma once

// The figures. run* functions are the bodies of the measuring processes
// (they print result lines); measure* functions run inside the driver.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"

namespace norvex::bench {

using Figures = std::vector<std::pair<std::string, double>>;

int runRhythm(std::int32_t upScale, int passes);
// The machine's own lateness: a bare sleep and a bare X round trip.
int runFloor();
int runSender(unsigned long window, int x, int y, int count);
int runLookup(int windowCount, int passes);
// A bare 1 ms sleep loop, for the idle figure's floor.
int runTick(int seconds);

Figures measureDelivery(bool viaXdotool, int count);
// The real program, panel hidden, for the given time; xServerPid may be 0.
Figures measureIdle(const std::string& workDir, int seconds, pid_t xServerPid);
Figures measureMemory(const std::string& workDir);

}  // namespace norvex::bench
