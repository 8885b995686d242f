// Whether a window's program runs with more rights than this one: integrity
// levels, which User Interface Privilege Isolation enforces.
#include "platform/win32/win32_platform.h"

namespace norvex::win32 {
namespace {

// The mandatory integrity level of a process's token; false with the error
// where the process or its token cannot be read.
TokenReading readIntegrityLevel(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {false, GetLastError(), 0};
  alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[64] = {};
  DWORD size = 0;
  TokenReading reading;
  if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer);
    const DWORD count = *GetSidSubAuthorityCount(label->Label.Sid);
    reading = {true, 0, count > 0 ? *GetSidSubAuthority(label->Label.Sid, count - 1) : 0};
  } else {
    reading = {false, GetLastError(), 0};
  }
  CloseHandle(token);
  return reading;
}

}  // namespace

static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);

std::uint32_t Win32Platform::readOwnIntegrityLevel() {
  const TokenReading own = readIntegrityLevel(GetCurrentProcess());
  return own.read ? own.level : kIntegrityMedium;
}

bool Win32Platform::windowHasMoreRights(WindowHandle window) {
  DWORD processId = 0;
  if (!GetWindowThreadProcessId(toHwnd(window), &processId) || processId == 0) return false;
  if (processId == GetCurrentProcessId()) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  const TokenReading reading =
      process ? readIntegrityLevel(process) : TokenReading{false, GetLastError(), 0};
  if (process) CloseHandle(process);
  return hasMoreRights(reading, ownIntegrityLevel_);
}

}  // namespace norvex::win32
