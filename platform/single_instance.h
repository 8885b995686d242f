#pragma once

// One running copy of the program per user and desktop. The OS side lives in
// each backend; the program asks once, before its workers start.

#include "platform/platform.h"

namespace norvex {

enum class InstanceClaim { claimed, alreadyRunning };

// Claims the desktop for this process until it ends. When another copy holds
// it, asks that copy to bring its panel forward, if the panel is showing, and
// says alreadyRunning. The backend may start a thread through the platform to
// hear later copies.
InstanceClaim claimSingleInstance(Platform& platform);

}  // namespace norvex
