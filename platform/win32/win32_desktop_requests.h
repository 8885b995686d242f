#pragma once

// One copy per user session, and what the session asks of the running copy.

#include <memory>

#include "platform/desktop.h"

namespace norvex::win32 {

// Held by the running copy for its whole life, in the session's namespace.
inline constexpr const wchar_t* kRunningMutexName = L"Local\\Norvex.Running";

class Win32Platform;

// The session's end comes through the platform (Win32Platform::requestProgramEnd).
std::unique_ptr<DesktopRequests> makeDesktopRequests(Win32Platform& platform);

}  // namespace norvex::win32
