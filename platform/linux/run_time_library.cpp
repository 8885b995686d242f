/*
 * Wraps dlopen, dlsym and dlclose; RTLD_NOW resolves every symbol at open, RTLD_LOCAL keeps them
 * private.
 */
#include "platform/linux/run_time_library.h"

#include <dlfcn.h>

namespace norvex::x11 {

void* SymbolBinder::lookUp(const char* name) const {
  return dlsym(library_, name);
}

void* openRunTimeLibrary(const char* name) {
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void closeRunTimeLibrary(void* library) {
  dlclose(library);
}

}  // namespace norvex::x11
