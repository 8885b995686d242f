// Single checks of the Win32 backend that need a real user32 and winmm (here:
// Wine's). Prints one result line on stdout and exits 0; 2 on a usage error.
//
//   win32_probe.exe key-name <scan code>   the key's name, UTF-8
//   win32_probe.exe sleep <ms> <times>     shortest=<us> longest=<us> of that many waits
//   win32_probe.exe scheduled <ms> <times> run=<us> of that many scheduled waits, then
//                                          stalled=<us> of one more after a stall of 3 steps
//   win32_probe.exe sound                  starts and stops the click sound twice, then "stopped"
//   win32_probe.exe workers                each worker's name and priority as its thread sees
//                                          them: "<name>=<description>/<priority>" for the three
//   win32_probe.exe forget-tray-icon       takes norvex's tray icon away, as a restarted
//                                          taskbar has lost it: "forgotten=<1 or 0>"
//   win32_probe.exe running                whether a copy of norvex holds its mutex: "running=<1 or
//   0>" win32_probe.exe taskbar-created        sends norvex's window what Explorer broadcasts
//                                          once its taskbar is new: "sent=<1 or 0>"
//   win32_probe.exe walk-own-window        walks the windows from a worker while this program's
//                                          own window's thread is busy (it never reads its
//                                          messages): "walked=<1 or 0> title=<1 or 0>", 0 when
//                                          the walk did not end within 30 s or missed the title
//   win32_probe.exe insert-hotkey          whether another program may take Insert as its hotkey:
//                                          "free=<1 or 0>"
//   win32_probe.exe end-session            tells norvex's window that the session ends, as
//                                          Windows does at log-off: "told=<1 or 0>"
//   win32_probe.exe swap-buttons           swaps the mouse buttons for this session only, then
//                                          "swapped=<1 or 0>" as programs started now read it
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_desktop_requests.h"
#include "platform/win32/win32_tray_icon.h"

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

// The backend as the program makes it, kept until the probe ends.
norvex::Platform& win32Platform() {
  static std::optional<norvex::Desktop> desktop = [] {
    std::string whyNot;
    return norvex::connectWin32Desktop(whyNot);
  }();
  return *desktop->platform;
}

void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int printKeyName(std::uint32_t scanCode) {
  printLine("name=" + win32Platform().keyName(scanCode));
  return 0;
}

int measureSleeps(std::int32_t ms, int times) {
  long long shortest = -1, longest = 0;
  for (int i = 0; i < times; ++i) {
    const long long start = nowUs();
    win32Platform().sleepMs(ms);
    const long long took = nowUs() - start;
    shortest = shortest < 0 ? took : std::min(shortest, took);
    longest = std::max(longest, took);
  }
  printLine("shortest=" + std::to_string(shortest) + " longest=" + std::to_string(longest));
  return 0;
}

int measureScheduledWaits(std::int32_t ms, int times) {
  norvex::Platform& platform = win32Platform();
  const long long start = nowUs();
  for (int i = 0; i < times; ++i) platform.sleepOnScheduleMs(ms);
  const long long run = nowUs() - start;
  Sleep(static_cast<DWORD>(3 * ms));
  const long long stallEnd = nowUs();
  platform.sleepOnScheduleMs(ms);
  const long long stalled = nowUs() - stallEnd;
  printLine("run=" + std::to_string(run) + " stalled=" + std::to_string(stalled));
  return 0;
}

// What a worker started through the backend is, from inside it.
int describeWorkers() {
  using GetThreadDescriptionFunction = HRESULT WINAPI(HANDLE, PWSTR*);
  const auto describe = reinterpret_cast<GetThreadDescriptionFunction*>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::string line;
  for (const norvex::ThreadRole role : {norvex::ThreadRole::keyboardHook,
                                        norvex::ThreadRole::inputPoll, norvex::ThreadRole::click}) {
    const char* name = norvex::threadName(role);
    std::string seen;
    win32Platform()
        .startThread(role,
                     [&] {
                       PWSTR text = nullptr;
                       if (describe && SUCCEEDED(describe(GetCurrentThread(), &text)) && text) {
                         for (PWSTR c = text; *c; ++c) seen.push_back(char(*c));
                         LocalFree(text);
                       }
                       seen += "/" + std::to_string(GetThreadPriority(GetCurrentThread()));
                     })
        .join();
    line += std::string(line.empty() ? "" : " ") + name + "=" + seen;
  }
  printLine(line);
  return 0;
}

// A restart replaces the playing loop; both stops must return.
int playAndStopSound() {
  norvex::Platform& platform = win32Platform();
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

// The panel's window, shown or hidden: GLFW's window class, the program's title.
HWND norvexWindow() {
  return FindWindowW(L"GLFW30", L"Norvex");
}

int forgetTrayIcon() {
  NOTIFYICONDATAW record = {};
  record.cbSize = sizeof record;
  record.hWnd = norvexWindow();
  record.uID = norvex::win32::kTrayIconId;
  const bool forgotten = record.hWnd && Shell_NotifyIconW(NIM_DELETE, &record);
  printLine(std::string("forgotten=") + (forgotten ? "1" : "0"));
  return 0;
}

int findRunningCopy() {
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, norvex::win32::kRunningMutexName);
  printLine(std::string("running=") + (mutex ? "1" : "0"));
  if (mutex) CloseHandle(mutex);
  return 0;
}

int sendTaskbarCreated() {
  const HWND window = norvexWindow();
  const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  const bool sent =
      window && message && SendMessageTimeoutW(window, message, 0, 0, SMTO_BLOCK, 10'000, nullptr);
  printLine(std::string("sent=") + (sent ? "1" : "0"));
  return 0;
}

// Asked first, then told: the order of a log-off.
int endSession() {
  const HWND window = norvexWindow();
  DWORD_PTR mayEnd = 0;
  const bool asked = window && SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                                   SMTO_BLOCK, 10'000, &mayEnd);
  const bool told = asked && mayEnd &&
                    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                        10'000, nullptr);
  printLine(std::string("told=") + (told ? "1" : "0"));
  return 0;
}

// The worker's walk must not wait for this thread, which only waits for it.
int walkPastOwnBusyWindow() {
  const HWND own = CreateWindowExW(0, L"STATIC", L"Norvex probe window", WS_OVERLAPPED, 0, 0, 100,
                                   100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!own) return 1;
  const HANDLE walked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool titleSeen = false;
  std::thread walker([&] {
    win32Platform().walkTopLevelWindows([&](const norvex::TopLevelWindow& window) {
      if (window.window == norvex::WindowHandle{reinterpret_cast<std::uintptr_t>(own)})
        titleSeen = window.title == "Norvex probe window";
      return true;
    });
    SetEvent(walked);
  });
  const bool done = WaitForSingleObject(walked, 30'000) == WAIT_OBJECT_0;
  printLine(std::string("walked=") + (done ? "1" : "0") +
            " title=" + (done && titleSeen ? "1" : "0"));
  // A walk stuck in a send ends once this thread reads its messages.
  MSG message;
  while (walker.joinable() && WaitForSingleObject(walked, 0) != WAIT_OBJECT_0)
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  walker.join();
  DestroyWindow(own);
  return 0;
}

int tryInsertHotkey() {
  const bool free = RegisterHotKey(nullptr, 1, MOD_NOREPEAT, VK_INSERT) != FALSE;
  if (free) UnregisterHotKey(nullptr, 1);
  printLine(std::string("free=") + (free ? "1" : "0"));
  return 0;
}

// Not written to the registry: Wine keeps it in a volatile key that ends with
// the session, so the prefix the tests share never keeps swapped buttons.
int swapButtonsForThisSession() {
  SystemParametersInfoW(SPI_SETMOUSEBUTTONSWAP, TRUE, nullptr, 0);
  printLine(std::string("swapped=") + (GetSystemMetrics(SM_SWAPBUTTON) ? "1" : "0"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "key-name") == 0)
    return printKeyName(std::uint32_t(std::strtoul(argv[2], nullptr, 0)));
  if (argc == 4 && std::strcmp(argv[1], "sleep") == 0)
    return measureSleeps(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "scheduled") == 0)
    return measureScheduledWaits(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 2 && std::strcmp(argv[1], "sound") == 0) return playAndStopSound();
  if (argc == 2 && std::strcmp(argv[1], "workers") == 0) return describeWorkers();
  if (argc == 2 && std::strcmp(argv[1], "forget-tray-icon") == 0) return forgetTrayIcon();
  if (argc == 2 && std::strcmp(argv[1], "taskbar-created") == 0) return sendTaskbarCreated();
  if (argc == 2 && std::strcmp(argv[1], "running") == 0) return findRunningCopy();
  if (argc == 2 && std::strcmp(argv[1], "end-session") == 0) return endSession();
  if (argc == 2 && std::strcmp(argv[1], "swap-buttons") == 0) return swapButtonsForThisSession();
  if (argc == 2 && std::strcmp(argv[1], "insert-hotkey") == 0) return tryInsertHotkey();
  if (argc == 2 && std::strcmp(argv[1], "walk-own-window") == 0) return walkPastOwnBusyWindow();
  std::fprintf(stderr,
               "usage: win32_probe.exe key-name <scan> | sleep <ms> <times> |"
               " scheduled <ms> <times> | sound | workers | forget-tray-icon | taskbar-created |"
               " running | end-session | swap-buttons | insert-hotkey | walk-own-window\n");
  return 2;
}
