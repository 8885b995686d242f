#pragma once

// One copy per user and display, claimed for the desktop (x11_desktop.cpp).

#include <functional>

#include "platform/desktop.h"
#include "platform/platform.h"

namespace norvex::x11 {

// Claims the display for this process, or asks the copy that holds it to show
// its panel. Once claimed, each later copy's request calls onLaterCopy on a
// thread started through the platform.
InstanceClaim claimInstance(Platform& platform, std::function<void()> onLaterCopy);

}  // namespace norvex::x11
