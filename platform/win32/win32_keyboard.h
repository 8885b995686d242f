#pragma once

// The Win32 backend's keyboard: the desktop-wide hook and the keys' names.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace norvex::win32 {

// Platform::runKeyboardHook on Windows.
KeyboardHookEnd runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                std::string& whyNot);
// Platform::endKeyboardHook on Windows.
void endKeyboardHook();
// Platform::keyName on Windows.
std::string keyName(std::uint32_t scanCode);

}  // namespace norvex::win32
