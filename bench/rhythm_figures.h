#pragma once

// The rhythm figures from the waits the click thread asked for (its trace)
// and the clicks the game's window got, whatever the desktop: no OS header,
// so the X11 benchmark and the Windows one under Wine count alike. Also the
// statistics and the result lines every measuring process prints.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/clicker/click_trace.h"

namespace norvex::bench {

// Sorted copies, nearest-rank percentiles.
double percentile(std::vector<double> values, double p);
inline double median(const std::vector<double>& values) {
  return percentile(values, 50);
}

// "result <key> <value>": what a measuring process hands to the driver.
void printResult(const std::string& key, double value);

// The waits that end in a message (the burst's rhythm) from trace index
// first on; throws when the trace has lost some of them.
std::vector<ClickWaitRecord> messageWaitsSince(const ClickWaitTrace& trace, std::uint64_t first);
// Whether that many have been traced since; cheap while fewer waits of any kind have.
bool playedWanted(const ClickWaitTrace& trace, std::uint64_t first, std::size_t wanted);

// One synthetic button message as the game's window got it.
struct Arrival {
  bool press = false;
  unsigned button = 1;          // 1 left, 3 right
  std::int64_t receivedNs = 0;  // on the clock of the trace's startNs
};

// Wait k of a burst ends in message k: the delivered length of wait k is the
// time between arrivals k-1 and k. The burst must start with the lone release
// and hold at least `wanted` waits; throws where the two do not match. With a
// data path, every compared gap and hold is appended to it as
// "requested_ms delivered-requested_ms gap|hold upScale".
void printRhythmFigures(std::int32_t upScale, const std::vector<ClickWaitRecord>& waits,
                        const std::vector<Arrival>& sent, std::size_t wanted,
                        const std::string& dataPath);

}  // namespace norvex::bench
