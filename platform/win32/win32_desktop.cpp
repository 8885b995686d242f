// The Win32 backend's one connect function, and what WinMain needs of Windows
// before there is a desktop: its arguments and a way to show text.
#include "platform/win32/win32_desktop.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include <utility>

#include "platform/win32/win32_desktop_requests.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window_shell.h"
#include "resources/resource_ids.h"

namespace norvex {
namespace {

// A resource of the program file, used in place: the bytes stay inside the
// loaded image. Empty when it is missing.
std::span<const std::uint8_t> programResource(int id, const char* type) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)};
}

}  // namespace

// The window and tray icons and the click sound stay resources that Windows
// loads itself; the font is read in place.
std::optional<Desktop> connectWin32Desktop(std::string&) {
  auto platform = std::make_unique<win32::Win32Platform>();
  std::unique_ptr<DesktopRequests> requests = win32::makeDesktopRequests(*platform);
  std::unique_ptr<WindowShellMaker> shells = win32::makeWindowShellMaker(*platform);
  return Desktop{PlatformPtr(platform.release()),
                 std::move(requests),
                 std::move(shells),
                 {.panelFontTtf = programResource(NORVEX_RESOURCE_PANEL_FONT, "BINARY")}};
}

void showFatalMessage(const char* message) {
  MessageBoxW(nullptr, win32::toWide(message).c_str(), L"Norvex",
              MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

std::vector<std::string> commandLineArguments() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> result;
  if (!arguments) return result;
  for (int i = 1; i < count; ++i) result.push_back(win32::toUtf8(arguments[i]));
  LocalFree(arguments);
  return result;
}

void showInformation(const char* text) {
  // A program started from Explorer has no standard output at all.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (output && output != INVALID_HANDLE_VALUE &&
      WriteFile(output, text, DWORD(lstrlenA(text)), &written, nullptr))
    return;
  MessageBoxW(nullptr, win32::toWide(text).c_str(), L"Norvex", MB_ICONINFORMATION | MB_OK);
}

}  // namespace norvex
