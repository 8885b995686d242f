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

// With a data path, every compared gap and hold is appended to it as
// "requested_ms delivered-requested_ms gap|hold upScale".
int runRhythm(std::int32_t upScale, int passes, const std::string& dataPath);
// The machine's own lateness: a bare sleep and a bare X round trip.
int runFloor();
int runSender(unsigned long window, int x, int y, int count);
int runLookup(int windowCount, int passes);
// A bare 1 ms sleep loop, for the idle figure's floor.
int runTick(int seconds);

Figures measureDelivery(bool viaXdotool, int count);
// Where the idle figure's panel hides: the desktop's XEmbed tray, or a
// StatusNotifierItem tray stood in for on the session bus (DBUS_SESSION_BUS_ADDRESS).
enum class IdleTray { xembed, statusNotifier };
// The program at the path, panel hidden, for the given time; xServerPid may be 0.
Figures measureIdle(const std::string& program, const std::string& workDir, int seconds,
                    pid_t xServerPid, IdleTray tray = IdleTray::xembed);
// From the program's start to its hidden state: the keyboard hook waiting for Insert.
Figures measureStartUp(const std::string& program, const std::string& workDir);
Figures measureMemory(const std::string& workDir);
// The real program with its panel shown and focused, nothing else happening.
Figures measurePanel(const std::string& workDir, int seconds, pid_t xServerPid);

}  // namespace norvex::bench
