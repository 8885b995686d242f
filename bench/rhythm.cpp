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
#include "platform/linux/x11_platform.h"

namespace norvex::bench {
namespace {

constexpr std::int32_t kMaxUpScale = 15;

void sleepUntil(std::int64_t ns) {
  const timespec deadline{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

int runRhythm(std::int32_t upScale, int passes, const std::string& dataPath) {
  if (upScale < 0 || upScale > kMaxUpScale) throw std::runtime_error("scale out of range");
  RecorderWindow recorder = startRecorder();
  focusRecorder(recorder);

  std::string whyNot;
  const std::unique_ptr<x11::X11Platform> platform = x11::openPlatform(whyNot);
  if (!platform) throw std::runtime_error(whyNot);
  ClickerState state;
  ClickWaitTrace trace;
  std::atomic<bool> gateOpenFlag{false};
  std::atomic<bool>* gateOpen = &gateOpenFlag;
  // The workers as the program runs them, ended and joined once the figures are out.
  std::thread workersOwner([&platform, &state, &trace, gateOpen] {
    Workers workers(state, trace, *platform);
    gateOpen->store(workers.waitForStartGate() == StartGate::opened);
    while (!state.endRequested) std::this_thread::sleep_for(50ms);
  });
  struct EndWorkers {
    ClickerState& state;
    std::thread& owner;
    ~EndWorkers() {
      state.endRequested = true;
      owner.join();
    }
  } endWorkers{state, workersOwner};
  // Keys typed before the hook listens go unseen: Insert until the gate opens.
  const bool open = waitUntil(
      [&] {
        xdotool({"key", "Insert"});
        return waitUntil([&] { return gateOpen->load(); }, 500ms);
      },
      30s, 0ms);
  if (!open) throw std::runtime_error("the start gate did not open on Insert");
  state.upScaleFactor = upScale;
  xdotool({"key", "g"});
  if (!waitUntil([&] { return state.clickerEnabled.load(); }, 5s))
    throw std::runtime_error("the toggle key did not switch the clicker on");
  const WindowHandle game = recorder.handle();
  if (!waitUntil([&] { return state.foregroundWindow == game && state.minecraftWindow == game; },
                 10s))
    throw std::runtime_error("the click thread does not see the recorder as the game");

  const std::uint64_t first = trace.count();
  const std::uint64_t wanted = 1 + 2 * kClickDelayCount * std::uint64_t(passes);
  xdotool({"mousedown", "1"});
  const bool played =
      waitUntil([&] { return playedWanted(trace, first, wanted); }, std::chrono::minutes(10), 5ms);
  xdotool({"mouseup", "1"});
  if (!played) throw std::runtime_error("the burst stopped before a full pass");
  // Done once the click thread has gone quiet: a burst never pauses for 400 ms.
  std::vector<ClickWaitRecord> waits = messageWaitsSince(trace, first);
  for (std::size_t seen = 0; seen != waits.size(); waits = messageWaitsSince(trace, first)) {
    seen = waits.size();
    std::this_thread::sleep_for(400ms);
  }
  std::vector<Arrival> sent;
  for (const ButtonEvent& a : recorder.finish())
    if (a.synthetic) sent.push_back({a.press, a.button, a.receivedNs});
  printRhythmFigures(upScale, waits, sent, wanted, dataPath);
  std::fflush(stdout);
  return 0;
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
