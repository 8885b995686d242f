// A stand-in for the game under Wine: one top-level window whose title comes
// from the command line, logging every mouse-button message it receives, one
// flushed line each, to the log file named on the command line.
//
// Usage: wine_target.exe <title> <log file (Windows path)> <x> <y> [<frame ms> [<hang ms>]]
// The window is 300 x 200 pixels with its top-left corner at (x, y). With a
// frame length, it reads its queue once per frame, as a game does between
// drawing frames: a message sent to it waits for the next frame. With a hang,
// the first button message sent to it keeps its thread that long, as a game
// that stops answering does.
//
// Lines:
//   ready hwnd=<hex> x=<left> y=<top> w=<width> h=<height> cx=<client left> cy=<client top>
//   hang ms=<hang ms>                         inside the first sent button message
//   woke ms=<monotonic ms>                    at that hang's end
//   msg=<name> sent=<0|1> wparam=<hex> lparam=<hex> x=<low word> y=<high word>
//       msgtime=<GetMessageTime> ms=<monotonic ms> us=<monotonic us>
//   focus=<activate|deactivate|set|kill> ms=<monotonic ms>
//   key=<virtual key> ms=<monotonic ms>       a key-down
//   syskey=<virtual key> ms=<monotonic ms>    a system key-down
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

HANDLE logFile = INVALID_HANDLE_VALUE;
LARGE_INTEGER counterFrequency;
DWORD hangMs = 0;  // spent once, in the first sent button message

long long monotonicUs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<long long>(static_cast<double>(now.QuadPart) * 1e6 /
                                static_cast<double>(counterFrequency.QuadPart));
}

long long monotonicMs() {
  return monotonicUs() / 1000;
}

// Straight to the file, so a reader never sees half a line or a stale buffer.
void writeLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (length <= 0) return;
  const int size = length < int(sizeof line) - 1 ? length : int(sizeof line) - 2;
  line[size] = '\n';
  DWORD written = 0;
  WriteFile(logFile, line, DWORD(size + 1), &written, nullptr);
}

const char* buttonMessageName(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP:
      return "WM_LBUTTONUP";
    case WM_RBUTTONDOWN:
      return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP:
      return "WM_RBUTTONUP";
    default:
      return nullptr;
  }
}

// Sent from another thread or process (waited for, or with a callback): the
// clicker's messages, not the X server's.
bool sentFromElsewhere() {
  return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_CALLBACK)) != 0;
}

void logButtonMessage(const char* name, WPARAM wParam, LPARAM lParam) {
  const bool sent = sentFromElsewhere();
  const auto raw = static_cast<unsigned long long>(lParam);
  const long long us = monotonicUs();
  writeLine("msg=%s sent=%d wparam=0x%llx lparam=0x%llx x=%u y=%u msgtime=%ld ms=%lld us=%lld",
            name, sent ? 1 : 0, static_cast<unsigned long long>(wParam), raw,
            unsigned(raw & 0xFFFF), unsigned((raw >> 16) & 0xFFFF), GetMessageTime(), us / 1000,
            us);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const char* name = buttonMessageName(message)) {
    logButtonMessage(name, wParam, lParam);
    if (hangMs > 0 && sentFromElsewhere()) {
      writeLine("hang ms=%lu", hangMs);
      Sleep(std::exchange(hangMs, 0));
      writeLine("woke ms=%lld", monotonicMs());
    }
    return 0;
  }
  switch (message) {
    case WM_ACTIVATE:
      writeLine("focus=%s ms=%lld", LOWORD(wParam) == WA_INACTIVE ? "deactivate" : "activate",
                monotonicMs());
      break;
    case WM_SETFOCUS:
      writeLine("focus=set ms=%lld", monotonicMs());
      break;
    // Only to tell, when a key seems to go nowhere, whether Wine had it at all,
    // and whether as a system key (with Alt held), which the clicker ignores.
    case WM_KEYDOWN:
      writeLine("key=0x%x ms=%lld", unsigned(wParam), monotonicMs());
      break;
    case WM_SYSKEYDOWN:
      writeLine("syskey=0x%x ms=%lld", unsigned(wParam), monotonicMs());
      break;
    case WM_KILLFOCUS:
      writeLine("focus=kill ms=%lld", monotonicMs());
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Everything queued, sent messages included, then nothing until the next
// frame; the frames keep to their own schedule.
void runFrames(int frameMs) {
  long long nextFrameUs = monotonicUs();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    nextFrameUs += frameMs * 1000LL;
    const long long left = nextFrameUs - monotonicUs();
    if (left > 0) Sleep(DWORD((left + 999) / 1000));
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 5 || argc > 7) {
    std::fprintf(stderr,
                 "usage: wine_target.exe <title> <log file> <x> <y> [<frame ms> [<hang ms>]]\n");
    return 2;
  }
  if (argc == 7) hangMs = DWORD(_wtoi(argv[6]));
  QueryPerformanceFrequency(&counterFrequency);
  logFile = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (logFile == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "wine_target: cannot write %ls\n", argv[2]);
    return 2;
  }

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"NorvexWineTarget";
  RegisterClassW(&windowClass);
  const HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, argv[1], WS_OVERLAPPEDWINDOW, _wtoi(argv[3]),
                      _wtoi(argv[4]), 300, 200, nullptr, nullptr, instance, nullptr);
  if (!window) {
    std::fprintf(stderr, "wine_target: no window (error %lu)\n", GetLastError());
    return 2;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  RECT frame = {};
  GetWindowRect(window, &frame);
  POINT client = {0, 0};
  ClientToScreen(window, &client);
  writeLine("ready hwnd=0x%llx x=%ld y=%ld w=%ld h=%ld cx=%ld cy=%ld",
            static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), frame.left,
            frame.top, frame.right - frame.left, frame.bottom - frame.top, client.x, client.y);

  if (argc >= 6 && _wtoi(argv[5]) > 0) {
    runFrames(_wtoi(argv[5]));
    CloseHandle(logFile);
    return 0;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CloseHandle(logFile);
  return 0;
}
