#pragma once

// The X11 backend as the tests use it: its desktop, made by the program's own
// factory, held for the platform it carries.

#include <memory>
#include <string>
#include <utility>

#include "platform/x11/x11_desktop.h"

namespace norvex::test {

class OpenedPlatform {
 public:
  OpenedPlatform() = default;
  explicit OpenedPlatform(std::unique_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

  Platform* operator->() const { return &desktop_->platform(); }
  Platform& operator*() const { return desktop_->platform(); }
  explicit operator bool() const { return desktop_ != nullptr; }
  void reset() { desktop_.reset(); }
  // Never destroyed: for workers that run until the process ends.
  Platform* release() { return desktop_ ? &desktop_.release()->platform() : nullptr; }

 private:
  std::unique_ptr<Desktop> desktop_;
};

inline OpenedPlatform openX11Platform(std::string& whyNot) {
  return OpenedPlatform(createX11Desktop(whyNot));
}

}  // namespace norvex::test
