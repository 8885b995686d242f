#include "bench/rhythm_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "engine/clicker/click_thread.h"
#include "engine/state/click_delay_table.h"

namespace norvex::bench {
namespace {

// A value after the click thread's trim, on average over the draws.
double expectedTrimmed(std::int32_t value, WaitDraw trim) {
  double sum = 0;
  for (std::int32_t r = 0; r < trim.spread; ++r) sum += trimmedWaitMs(value, r + trim.base);
  return sum / trim.spread;
}

// Clicks per second that the table promises at this scale, on average over the trims.
double nominalRate(std::int32_t u) {
  double ms = 0;
  for (const ClickDelay& row : clickDelayTable)
    ms += expectedTrimmed(row.gapMs, gapTrim(u)) + expectedTrimmed(row.holdMs, holdTrim(u));
  return 1000.0 * double(clickDelayTable.size()) / ms;
}

bool endsInPress(ClickWait kind) {
  return kind == ClickWait::gap;
}

}  // namespace

std::vector<ClickWaitRecord> messageWaitsSince(const ClickWaitTrace& trace, std::uint64_t first) {
  if (trace.count() - first > kClickTraceCapacity) throw std::runtime_error("the trace overflowed");
  std::vector<ClickWaitRecord> waits;
  for (const ClickWaitRecord& wait : trace.since(first))
    if (endsInMessage(wait.kind)) waits.push_back(wait);
  return waits;
}

bool playedWanted(const ClickWaitTrace& trace, std::uint64_t first, std::size_t wanted) {
  return trace.count() - first >= wanted && messageWaitsSince(trace, first).size() >= wanted;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p / 100.0 * double(values.size()));
  const std::size_t index = rank < 1 ? 0 : std::size_t(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

void printResult(const std::string& key, double value) {
  std::printf("result %s %.9g\n", key.c_str(), value);
  std::fflush(stdout);
}

void printRhythmFigures(std::int32_t upScale, const std::vector<ClickWaitRecord>& waits,
                        const std::vector<Arrival>& sent, std::size_t wanted,
                        const std::string& dataPath) {
  const std::size_t n = std::min(waits.size(), sent.size());
  if (n < wanted || waits.front().kind != ClickWait::pendingRelease)
    throw std::runtime_error("the burst did not start with the lone release");
  // Kept until the run has passed its checks: a failed run adds nothing.
  std::string points;
  std::vector<double> errors, gapErrors, holdErrors, lags, lead;
  std::size_t firstPress = 0, lastPress = 0, presses = 0;
  double requestedMs = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (sent[k].button != 1 || sent[k].press != endsInPress(waits[k].kind))
      throw std::runtime_error("arrival " + std::to_string(k) + " does not match its wait");
    lags.push_back(double(sent[k].receivedNs - waits[k].startNs) / 1e6 - waits[k].requestedMs);
    if (k == 0) continue;
    lead.push_back(double(waits[k].startNs - sent[k - 1].receivedNs) / 1e6);
    const double delivered = double(sent[k].receivedNs - sent[k - 1].receivedNs) / 1e6;
    char point[80];
    std::snprintf(point, sizeof point, "%d %.4f %s %d\n", waits[k].requestedMs,
                  delivered - waits[k].requestedMs, sent[k].press ? "gap" : "hold", upScale);
    points += point;
    const double error = std::abs(delivered - waits[k].requestedMs);
    errors.push_back(error);
    (sent[k].press ? gapErrors : holdErrors).push_back(error);
    if (sent[k].press) {
      if (presses++ == 0) firstPress = k;
      lastPress = k;
    }
  }
  if (!dataPath.empty()) {
    FILE* data = std::fopen(dataPath.c_str(), "a");
    const bool written = data && std::fputs(points.c_str(), data) >= 0;
    if (data) std::fclose(data);
    if (!written) throw std::runtime_error("cannot write " + dataPath);
  }
  for (std::size_t k = firstPress + 1; k <= lastPress; ++k) requestedMs += waits[k].requestedMs;
  const double deliveredMs = double(sent[lastPress].receivedNs - sent[firstPress].receivedNs) / 1e6;
  const double clicks = double(presses - 1);

  printResult("waits", double(errors.size()));
  printResult("err_median_ms", median(errors));
  printResult("err_p99_ms", percentile(errors, 99));
  printResult("err_max_ms", percentile(errors, 100));
  printResult("gap_err_median_ms", median(gapErrors));
  printResult("hold_err_median_ms", median(holdErrors));
  printResult("lag_median_ms", median(lags));
  printResult("lead_median_ms", median(lead));
  printResult("rate_delivered", clicks / deliveredMs * 1000);
  printResult("rate_requested", clicks / requestedMs * 1000);
  printResult("rate_error_pct", (requestedMs / deliveredMs - 1) * 100);
  printResult("rate_nominal", nominalRate(upScale));
}

}  // namespace norvex::bench
