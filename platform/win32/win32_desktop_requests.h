#pragma once

// One copy per user session, and what the session asks of the running copy.

#include <memory>

#include "platform/desktop.h"

namespace norvex::win32 {

// Held by the running copy for its whole life, in the session's namespace.
inline constexpr const wchar_t* kRunningMutexName = L"Local\\Norvex.Running";

std::unique_ptr<DesktopRequests> makeDesktopRequests();

// From any thread, the window procedure's included: the session or the
// console is ending, and with it the program.
void requestProgramEnd();

}  // namespace norvex::win32
