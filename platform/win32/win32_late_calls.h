#pragma once

// Calls newer than some supported systems: looked up at run time, not
// imported, so that the program still starts where they are missing.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace norvex::win32 {

// Null where the system lacks it. A library not yet loaded is loaded and stays
// loaded with the process.
template <typename Function>
Function* lateFunction(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (!module) module = LoadLibraryW(library);
  return module ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace norvex::win32
