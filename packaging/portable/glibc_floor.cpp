// The portable program may import nothing newer than glibc 2.34, yet the static
// libstdc++ and libgcc of Debian 12 call two functions of later releases. The
// linker sends those calls here (-Wl,--wrap), where older interfaces do the work.
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

extern "C" {

// glibc 2.36; std::random_device's default source.
std::uint32_t __wrap_arc4random() {
  std::uint32_t value = 0;
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    if (errno != EINTR) break;  // the kernel's pool cannot fail after boot
  return value;
}

namespace {

struct ObjectSearch {
  std::uintptr_t pc;
  dl_find_object* result;
  bool found;
};

int findObjectHolding(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<ObjectSearch*>(data);
  std::uintptr_t start = UINTPTR_MAX, end = 0, ehFrame = 0;
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t at = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_GNU_EH_FRAME) ehFrame = at;
    if (segment.p_type != PT_LOAD) continue;
    if (at < start) start = at;
    if (at + segment.p_memsz > end) end = at + segment.p_memsz;
    if (search.pc >= at && search.pc < at + segment.p_memsz) holds = true;
  }
  if (!holds) return 0;
  search.result->dlfo_flags = 0;
  search.result->dlfo_map_start = reinterpret_cast<void*>(start);
  search.result->dlfo_map_end = reinterpret_cast<void*>(end);
  search.result->dlfo_eh_frame = reinterpret_cast<void*>(ehFrame);
  search.found = true;
  return 1;
}

}  // namespace

// glibc 2.35; the unwinder finds a code address's unwind tables with it. The
// same answer from dl_iterate_phdr, which the unwinder used before.
int __wrap__dl_find_object(void* pc, dl_find_object* result) {
  ObjectSearch search{reinterpret_cast<std::uintptr_t>(pc), result, false};
  dl_iterate_phdr(findObjectHolding, &search);
  if (!search.found) return -1;
  Dl_info info;
  link_map* map = nullptr;
  result->dlfo_link_map =
      dladdr1(pc, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ? map : nullptr;
  return 0;
}

}  // extern "C"
