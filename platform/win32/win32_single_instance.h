#pragma once

// The running copy's side of the claim in platform/single_instance.h.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace norvex {

// Held by the running copy for its whole life, in the session's namespace.
inline constexpr const wchar_t* kRunningMutexName = L"Local\\Norvex.Running";

// The message a later copy posts to every top-level window: the panel's
// window procedure brings the panel forward when it is showing.
UINT bringForwardMessage();

}  // namespace norvex
