#pragma once

// One copy per user and display, and what the desktop asks of the running
// copy: a later copy's start, or SIGTERM and SIGINT.

#include <memory>

#include "platform/desktop.h"

namespace norvex::x11 {

// Call before any other thread starts: SIGTERM and SIGINT are blocked in
// every thread from then on and reach the program only as DesktopRequest::end.
std::unique_ptr<DesktopRequests> makeDesktopRequests();

}  // namespace norvex::x11
