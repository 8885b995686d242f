// Figure 1: the real engine (click thread and button poll on the X11 backend)
// clicking the recorder while xdotool holds the left button. Every wait the
// click thread asked for comes from the trace; every arrival from the
// recorder. Wait k ends in message k, so the delivered length of wait k is
// the time between arrivals k-1 and k.
#include <X11/Xlib.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/bench_figures.h"
#include "engine/clicker/click_trace.h"
#include "engine/start_workers.h"
#include "engine/state/click_delay_table.h"
#include "engine/state/clicker_state.h"
#include "platform/x11/x11_desktop.h"

namespace norvex::bench {
namespace {

constexpr std::int32_t kMaxUpScale = 15;

// The click thread's trims at an "Up Scale Factor" u: gap loses
// below(u + 18) + 10 + u/2, hold loses below(u + 14) + 5 + u/2, unless the
// value is not longer than the trim.
double expectedTrimmed(std::int32_t value, std::int32_t spread, std::int32_t base) {
  double sum = 0;
  for (std::int32_t r = 0; r < spread; ++r) {
    const std::int32_t trim = r + base;
    sum += value > trim ? value - trim : value;
  }
  return sum / spread;
}

// Clicks per second that the table promises at this scale, on average over the trims.
double nominalRate(std::int32_t u) {
  double ms = 0;
  for (const ClickDelay& row : clickDelayTable)
    ms += expectedTrimmed(row.gapMs, u + 18, 10 + u / 2) +
          expectedTrimmed(row.holdMs, u + 14, 5 + u / 2);
  return 1000.0 * double(clickDelayTable.size()) / ms;
}

void sleepUntil(std::int64_t ns) {
  const timespec deadline{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

bool endsInPress(ClickWait kind) {
  return kind == ClickWait::gap;
}

}  // namespace

int runRhythm(std::int32_t upScale, int passes, const std::string& dataPath) {
  if (upScale < 0 || upScale > kMaxUpScale) throw std::runtime_error("scale out of range");
  RecorderWindow recorder = startRecorder();
  focusRecorder(recorder);

  std::string whyNot;
  // Never destroyed: the workers use it until the process ends.
  Desktop* desktop = createX11Desktop(whyNot).release();
  if (!desktop) throw std::runtime_error(whyNot);
  Platform* platform = &desktop->platform();
  auto* gateOpen = new std::atomic<bool>(false);
  std::thread([platform, gateOpen] {
    std::optional<Workers> workers = startWorkers(clickerState, *platform);
    if (workers) workers->detachAll();
    gateOpen->store(workers.has_value());
  }).detach();
  // Keys typed before the hook listens go unseen: Insert until the gate opens.
  const bool open = waitUntil(
      [&] {
        xdotool({"key", "Insert"});
        return waitUntil([&] { return gateOpen->load(); }, 500ms);
      },
      30s, 0ms);
  if (!open) throw std::runtime_error("the start gate did not open on Insert");
  clickerState.upScaleFactor = upScale;
  xdotool({"key", "g"});
  if (!waitUntil([] { return clickerState.clickerEnabled.load(); }, 5s))
    throw std::runtime_error("the toggle key did not switch the clicker on");
  const WindowHandle game = recorder.handle();
  if (!waitUntil(
          [&] {
            return clickerState.foregroundWindow == game && clickerState.minecraftWindow == game;
          },
          10s))
    throw std::runtime_error("the click thread does not see the recorder as the game");

  const std::uint64_t first = clickWaitCount();
  const std::uint64_t wanted = 1 + 2 * kClickDelayCount * std::uint64_t(passes);
  xdotool({"mousedown", "1"});
  const bool played =
      waitUntil([&] { return clickWaitCount() - first >= wanted; }, std::chrono::minutes(10), 5ms);
  xdotool({"mouseup", "1"});
  if (!played) throw std::runtime_error("the burst stopped before a full pass");
  // Done once the click thread has gone quiet: a burst never pauses for 400 ms.
  for (std::uint64_t seen = 0; seen != clickWaitCount();) {
    seen = clickWaitCount();
    std::this_thread::sleep_for(400ms);
  }
  const std::uint64_t last = clickWaitCount();
  if (last - first > kClickTraceCapacity) throw std::runtime_error("the trace overflowed");

  std::vector<ClickWaitRecord> waits;
  for (std::uint64_t i = first; i < last; ++i) {
    ClickWaitRecord record;
    if (!readClickWait(i, record)) throw std::runtime_error("a traced wait was lost");
    waits.push_back(record);
  }
  std::vector<ButtonEvent> sent;
  for (const ButtonEvent& a : recorder.finish())
    if (a.synthetic) sent.push_back(a);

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
  std::fflush(stdout);
  // The workers never stop; leave without tearing anything down under them.
  _exit(0);
}

// What any program pays on this machine for one step of the click thread:
// a 10 ms sleep's lateness (as the backend sleeps) and one X round trip.
int runFloor() {
  constexpr int kSamples = 300;
  std::vector<double> late, roundTrip;
  for (int i = 0; i < kSamples; ++i) {
    const std::int64_t deadline = monotonicNs() + 10'000'000;
    sleepUntil(deadline);
    late.push_back(double(monotonicNs() - deadline) / 1e6);
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  for (int i = 0; i < kSamples; ++i) {
    sleepUntil(monotonicNs() + 2'000'000);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    const std::int64_t start = monotonicNs();
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    roundTrip.push_back(double(monotonicNs() - start) / 1e6);
  }
  XCloseDisplay(display);
  printResult("sleep_late_median_ms", median(late));
  printResult("sleep_late_p99_ms", percentile(late, 99));
  printResult("round_trip_median_ms", median(roundTrip));
  printResult("round_trip_p99_ms", percentile(roundTrip, 99));
  return 0;
}

}  // namespace norvex::bench
