// Assets that the Windows build keeps as resources of the program file
// rather than as compiled-in arrays.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "resources/embedded.h"
#include "resources/resource_ids.h"
#include "resources/window_icons.h"

namespace norvex {

// Used in place: the bytes stay inside the loaded program image.
std::span<const std::uint8_t> panelFontTtf() {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(NORVEX_RESOURCE_PANEL_FONT), "BINARY");
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)};
}

// Windows takes the window and tray icons from the icon group resource.
std::vector<IconImage> windowIcons() {
  return {};
}

}  // namespace norvex
