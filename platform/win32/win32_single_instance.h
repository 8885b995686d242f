#pragma once

// The running copy's side of the claim in platform/single_instance.h.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace norvex {

// The message a later copy posts to every top-level window: the panel's
// window procedure brings the panel forward when it is showing.
UINT bringForwardMessage();

}  // namespace norvex
