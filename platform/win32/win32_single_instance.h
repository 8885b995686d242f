#pragma once

// One copy per user session, claimed for the desktop (win32_desktop.cpp).

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <functional>

#include "platform/desktop.h"
#include "platform/platform.h"

namespace norvex {

// Held by the running copy for its whole life, in the session's namespace.
inline constexpr const wchar_t* kRunningMutexName = L"Local\\Norvex.Running";

// Posted to the panel's own window to bring it forward on the GUI thread.
inline constexpr UINT kBringForwardMessage = WM_APP + 1;

namespace win32 {

// Claims the session for this process, or asks the copy that holds it to show
// its panel. Once claimed, each later copy's request calls onLaterCopy on a
// thread started through the platform.
InstanceClaim claimInstance(Platform& platform, std::function<void()> onLaterCopy);

}  // namespace win32
}  // namespace norvex
