// Single checks of the Win32 backend that need a real user32 and winmm (here:
// Wine's). Prints one result line on stdout and exits 0; 2 on a usage error.
//
//   win32_probe.exe key-name <scan code>   the key's name, UTF-8
//   win32_probe.exe sleep <ms> <times>     shortest=<us> longest=<us> of that many waits
//   win32_probe.exe sound                  starts and stops the click sound twice, then "stopped"
//   win32_probe.exe keys <count>           one line per keyboard event the hook sees,
//                                          "key down=<0|1> system=<0|1> vk=<hex> scan=<hex>",
//                                          until that many key-downs
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/win32/win32_platform.h"

namespace {

long long nowUs() {
  static const long long frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart * 1'000'000 / frequency;
}

void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int printKeyName(std::uint32_t scanCode) {
  printLine("name=" + norvex::win32Platform().keyName(scanCode));
  return 0;
}

int measureSleeps(std::int32_t ms, int times) {
  long long shortest = -1, longest = 0;
  for (int i = 0; i < times; ++i) {
    const long long start = nowUs();
    norvex::win32Platform().sleepMs(ms);
    const long long took = nowUs() - start;
    shortest = shortest < 0 ? took : std::min(shortest, took);
    longest = std::max(longest, took);
  }
  printLine("shortest=" + std::to_string(shortest) + " longest=" + std::to_string(longest));
  return 0;
}

// A restart replaces the playing loop; both stops must return.
int playAndStopSound() {
  norvex::Platform& platform = norvex::win32Platform();
  for (int i = 0; i < 2; ++i) {
    platform.startClickSound();
    platform.sleepMs(200);
    platform.startClickSound();
    platform.sleepMs(200);
    platform.stopClickSound();
  }
  printLine("stopped");
  return 0;
}

int watchKeys(int keyDowns) {
  int seen = 0;
  const std::function<void(const norvex::KeyEvent&)> onKey = [&](const norvex::KeyEvent& event) {
    char line[96];
    std::snprintf(line, sizeof line, "key down=%d system=%d vk=0x%x scan=0x%x", event.keyDown,
                  event.systemKey, unsigned(event.virtualKey), unsigned(event.scanCode));
    printLine(line);
    // Ends the hook's message loop, which runs on this thread.
    if (event.keyDown && ++seen == keyDowns) PostQuitMessage(0);
  };
  std::string whyNot;
  if (!norvex::win32Platform().runKeyboardHook(onKey, whyNot)) {
    printLine("failed " + whyNot);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "key-name") == 0)
    return printKeyName(std::uint32_t(std::strtoul(argv[2], nullptr, 0)));
  if (argc == 4 && std::strcmp(argv[1], "sleep") == 0)
    return measureSleeps(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 2 && std::strcmp(argv[1], "sound") == 0) return playAndStopSound();
  if (argc == 3 && std::strcmp(argv[1], "keys") == 0) return watchKeys(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: win32_probe.exe key-name <scan> | sleep <ms> <times> | sound | keys <count>\n");
  return 2;
}
