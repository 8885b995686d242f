// The rhythm figure of the Windows build, run under Wine: the real click
// thread on the Win32 backend clicking wine_target.exe, the game's stand-in,
// which reads its queue at once or once per frame. The button is held by
// writing the state the button watch would write; everything from the click
// thread down (its waits, SendMessageCallbackW into the other process) is the
// program's own. Prints the same result lines as the X11 rhythm figure.
//
// Usage: wine_rhythm.exe <up scale factor> <passes> <frame ms, 0: at once>
//                        <wine_target.exe> <its log file> [<data file>]
// Paths are Windows paths.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/rhythm_figures.h"
#include "engine/clicker/click_thread.h"
#include "engine/clicker/click_trace.h"
#include "engine/state/clicker_state.h"
#include "platform/win32/win32_desktop.h"

namespace norvex::bench {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kGameTitle = L"Minecraft 1.7.10";

std::string narrow(const wchar_t* wide) {
  std::string text;
  for (; *wide; ++wide) text.push_back(char(*wide));
  return text;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(5);
  }
  return true;
}

std::vector<std::string> readLines(const std::wstring& path) {
  std::vector<std::string> lines;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of "key=value" in a log line of the stand-in.
std::string field(const std::string& line, const std::string& key) {
  const std::string spaced = " " + line;
  const auto at = spaced.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 2;
  return spaced.substr(start, spaced.find_first_of(" \r", start) - start);
}

// The stand-in's clock (the performance counter, in µs) on the trace's clock.
std::int64_t traceClockOffsetNs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const auto steady = std::chrono::steady_clock::now().time_since_epoch();
  const double counterNs = double(counter.QuadPart) * 1e9 / double(frequency.QuadPart);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady).count() -
         std::int64_t(counterNs);
}

struct Target {
  PROCESS_INFORMATION process = {};
  HWND window = nullptr;
};

Target startTarget(const std::wstring& program, const std::wstring& log, int frameMs) {
  std::wstring commandLine = L"\"" + program + L"\" \"" + kGameTitle + L"\" \"" + log +
                             L"\" 300 300 " + std::to_wstring(frameMs);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  Target target;
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &target.process))
    throw std::runtime_error("cannot start the stand-in: error " + std::to_string(GetLastError()));
  const bool ready = waitFor(
      [&] {
        for (const std::string& line : readLines(log))
          if (line.rfind("ready", 0) == 0) {
            target.window = reinterpret_cast<HWND>(
                static_cast<UINT_PTR>(std::stoull(field(line, "hwnd"), nullptr, 16)));
            return true;
          }
        return false;
      },
      60s);
  if (!ready) throw std::runtime_error("the stand-in did not come up");
  return target;
}

int run(std::int32_t upScale, int passes, int frameMs, const std::wstring& targetProgram,
        const std::wstring& targetLog, const std::string& dataPath) {
  Target target = startTarget(targetProgram, targetLog, frameMs);
  const bool inFront = waitFor(
      [&] {
        SetForegroundWindow(target.window);
        return GetForegroundWindow() == target.window;
      },
      30s);
  if (!inFront) throw std::runtime_error("the stand-in did not come to the front");

  // What the toggle key and a held button over the game would have set.
  ClickerState state;
  ClickWaitTrace trace;
  state.upScaleFactor = upScale;
  state.clickerEnabled = true;
  state.leftPressPending = true;
  state.leftReleased = false;
  std::string whyNot;
  std::optional<Desktop> desktop = connectWin32Desktop(whyNot);
  if (!desktop) throw std::runtime_error(whyNot);
  Platform& platform = *desktop->platform;
  // The real worker, with its name and priority, joined once the figures are in.
  std::thread clickThread =
      platform.startThread(ThreadRole::click, [&] { runClickThread(state, trace, platform); });
  struct EndClickThread {
    ClickerState& state;
    std::thread& thread;
    ~EndClickThread() {
      state.endRequested = true;
      thread.join();
    }
  } endClickThread{state, clickThread};
  const WindowHandle game =
      static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(target.window));
  if (!waitFor([&] { return state.foregroundWindow == game && state.minecraftWindow == game; },
               10s))
    throw std::runtime_error("the click thread does not see the stand-in as the game");

  const std::uint64_t first = trace.count();
  const std::uint64_t wanted = 1 + 2 * kClickDelayCount * std::uint64_t(passes);
  state.leftButtonDown = true;
  const bool played = waitFor([&] { return playedWanted(trace, first, wanted); }, 10min);
  state.leftButtonDown = false;
  if (!played) throw std::runtime_error("the burst stopped before a full pass");
  // Done once the click thread has gone quiet: a burst never pauses for 400 ms.
  std::vector<ClickWaitRecord> waits = messageWaitsSince(trace, first);
  for (std::size_t seen = 0; seen != waits.size(); waits = messageWaitsSince(trace, first)) {
    seen = waits.size();
    Sleep(400);
  }

  TerminateProcess(target.process.hProcess, 0);
  WaitForSingleObject(target.process.hProcess, 10'000);
  const std::int64_t offsetNs = traceClockOffsetNs();
  std::vector<Arrival> sent;
  for (const std::string& line : readLines(targetLog)) {
    const std::string name = field(line, "msg");
    if (name.rfind("WM_LBUTTON", 0) != 0 || field(line, "sent") != "1") continue;
    sent.push_back({name == "WM_LBUTTONDOWN", 1, std::stoll(field(line, "us")) * 1000 + offsetNs});
  }
  printRhythmFigures(upScale, waits, sent, wanted, dataPath);
  printResult("frame_ms", frameMs);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace norvex::bench

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || (argc != 6 && argc != 7)) {
    std::fprintf(stderr,
                 "usage: wine_rhythm.exe <up scale factor> <passes> <frame ms> <wine_target.exe> "
                 "<log file> [<data file>]\n");
    return 2;
  }
  try {
    return norvex::bench::run(_wtoi(argv[1]), _wtoi(argv[2]), _wtoi(argv[3]), argv[4], argv[5],
                              argc == 7 ? norvex::bench::narrow(argv[6]) : std::string());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wine_rhythm: %s\n", error.what());
    return 1;
  }
}
