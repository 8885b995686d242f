#pragma once

// The X11 backend's platform as the tests use it: the program's own, without
// the rest of its desktop (no one-copy claim, no signals taken).

#include <memory>
#include <string>

#include "platform/linux/x11_platform.h"

namespace norvex::test {

using OpenedPlatform = std::unique_ptr<x11::X11Platform>;

inline OpenedPlatform openX11Platform(std::string& whyNot) {
  return x11::openPlatform(whyNot);
}

}  // namespace norvex::test
