// The window in front and the walk over the top-level windows with their titles.
#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace norvex::win32 {
namespace {

// A title read without a message: GetWindowText sends WM_GETTEXT to a window
// of this process, which would wait for the GUI thread.
std::string readTitle(HWND hwnd, bool ownWindow) {
  wchar_t wide[256] = {};
  const int length = ownWindow ? InternalGetWindowText(hwnd, wide, int(std::size(wide)))
                               : GetWindowTextW(hwnd, wide, int(std::size(wide)));
  if (length <= 0) return {};
  wide[std::min<std::size_t>(std::size_t(length), std::size(wide) - 1)] = L'\0';
  return toUtf8(wide);
}

}  // namespace

WindowHandle Win32Platform::foregroundWindow() {
  noteWindowCall();
  return fromHwnd(GetForegroundWindow());
}

// The list comes whole from one call; the titles mostly from the cache.
void Win32Platform::walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
  std::vector<std::uint64_t> order;
  EnumWindows(
      [](HWND hwnd, LPARAM context) -> BOOL {
        reinterpret_cast<std::vector<std::uint64_t>*>(context)->push_back(
            static_cast<std::uint64_t>(fromHwnd(hwnd)));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&order));
  const DWORD ownProcess = GetCurrentProcessId();
  std::lock_guard lock(titlesMutex_);
  const auto& windows = titles_.refresh(
      order,
      [](std::uint64_t window) {
        DWORD processId = 0;
        GetWindowThreadProcessId(toHwnd(WindowHandle{window}), &processId);
        return static_cast<std::uint32_t>(processId);
      },
      [ownProcess](std::uint64_t window, std::uint32_t processId) {
        return readTitle(toHwnd(WindowHandle{window}), processId == ownProcess);
      });
  for (const TitleCache::Entry* entry : windows)
    if (!visit({WindowHandle{entry->window}, entry->processId, entry->title})) return;
}

}  // namespace norvex::win32
