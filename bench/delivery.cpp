// Figure 2: press/release pairs at a fixed 10 ms spacing, once through the
// backend's sendMouseMessage and once with xdotool click, into the recorder.
// Both senders run the same loop (press, release, sleep 10 ms) in a process
// of their own; the CPU per click is that process's whole use, start-up
// included, from wait4.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/bench_figures.h"
#include "platform/linux/x11_platform.h"

namespace norvex::bench {
namespace {

constexpr std::int32_t kSpacingMs = 10;

// Intervals between consecutive presses and between consecutive releases,
// as errors against the spacing asked for.
std::vector<double> intervalErrors(const std::vector<ButtonEvent>& arrivals, bool sent) {
  std::vector<double> errors;
  for (const bool press : {true, false}) {
    std::int64_t previous = -1;
    for (const ButtonEvent& a : arrivals) {
      if (a.synthetic != sent || a.button != 1 || a.press != press) continue;
      if (previous >= 0)
        errors.push_back(std::abs(double(a.receivedNs - previous) / 1e6 - kSpacingMs));
      previous = a.receivedNs;
    }
  }
  return errors;
}

std::size_t pressesOf(const std::vector<ButtonEvent>& arrivals, bool sent) {
  std::size_t n = 0;
  for (const ButtonEvent& a : arrivals) n += a.synthetic == sent && a.button == 1 && a.press;
  return n;
}

}  // namespace

int runSender(unsigned long window, int x, int y, int count) {
  std::string whyNot;
  std::unique_ptr<x11::X11Platform> desktop = x11::openPlatform(whyNot);
  if (!desktop) throw std::runtime_error(whyNot);
  Platform* const platform = desktop.get();
  const auto target = WindowHandle{window};
  for (int i = 0; i < count; ++i) {
    platform->sendMouseMessage(target, MouseMessage::leftDown, {x, y});
    platform->sendMouseMessage(target, MouseMessage::leftUp, {x, y});
    platform->sleepMs(kSpacingMs);
  }
  desktop.reset();
  return 0;
}

Figures measureDelivery(bool viaXdotool, int count) {
  RecorderWindow recorder = startRecorder();
  focusRecorder(recorder);
  std::vector<std::string> argv;
  if (viaXdotool)
    argv = {"xdotool",  "click",
            "--repeat", std::to_string(count),
            "--delay",  std::to_string(kSpacingMs),
            "1"};
  else
    argv = {selfPath(),
            "send",
            test::windowId(recorder.handle()),
            std::to_string(recorder.centre().x),
            std::to_string(recorder.centre().y),
            std::to_string(count)};
  ChildProcess sender(argv);
  const std::optional<int> status = sender.waitForExit(std::chrono::minutes(10));
  // The last events may still be on their way to the recorder, later on a loaded machine.
  std::this_thread::sleep_for(1s);
  const std::vector<ButtonEvent> arrivals = recorder.finish();
  if (status != 0) throw std::runtime_error(argv.front() + " failed");
  const bool sent = !viaXdotool;
  const std::size_t presses = pressesOf(arrivals, sent);
  if (presses != std::size_t(count))
    throw std::runtime_error("the recorder saw " + std::to_string(presses) + " of " +
                             std::to_string(count) + " presses");
  const std::vector<double> errors = intervalErrors(arrivals, sent);
  const rusage& usage = sender.resourceUsage();
  return {{"err_median_ms", median(errors)},
          {"err_p99_ms", percentile(errors, 99)},
          {"cpu_s_per_1000", cpuSecondsOf(sender) / count * 1000},
          {"switches_per_click", double(usage.ru_nvcsw + usage.ru_nivcsw) / count}};
}

}  // namespace norvex::bench
