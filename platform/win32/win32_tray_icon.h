#pragma once

// What another program may know of the panel window's tray icon: Shell_NotifyIcon
// names an icon by its window and this id.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace norvex::win32 {

inline constexpr UINT kTrayIconId = 102;

}  // namespace norvex::win32
