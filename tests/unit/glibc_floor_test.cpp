// The portable build's stand-ins for glibc 2.35/2.36 functions give what glibc
// itself gives: the unwinder finds the same unwind tables for every address.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <set>

extern "C" int __wrap__dl_find_object(void* pc, dl_find_object* result);
extern "C" std::uint32_t __wrap_arc4random();

namespace {

int codeOfThisProgram() {
  return 1;
}

TEST(GlibcFloor, FindsTheObjectAndUnwindTablesGlibcFinds) {
  struct Case {
    const char* what;
    void* pc;
  };
  const Case cases[] = {
      {"this program", reinterpret_cast<void*>(&codeOfThisProgram)},
      {"libc", dlsym(RTLD_DEFAULT, "malloc")},
      {"libstdc++", dlsym(RTLD_DEFAULT, "__cxa_throw")},
      {"the loader", dlsym(RTLD_DEFAULT, "_dl_find_object")},
      {"nothing mapped", reinterpret_cast<void*>(std::uintptr_t{16})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.pc, nullptr);
    dl_find_object expected{}, actual{};
    const int found = _dl_find_object(c.pc, &expected);
    ASSERT_EQ(__wrap__dl_find_object(c.pc, &actual), found);
    if (found != 0) continue;
    EXPECT_EQ(actual.dlfo_eh_frame, expected.dlfo_eh_frame);
    EXPECT_EQ(actual.dlfo_link_map, expected.dlfo_link_map);
    EXPECT_LE(actual.dlfo_map_start, c.pc);
    EXPECT_GT(actual.dlfo_map_end, c.pc);
  }
}

TEST(GlibcFloor, RandomWordsComeFromTheKernel) {
  std::set<std::uint32_t> words;
  for (int i = 0; i < 64; ++i) words.insert(__wrap_arc4random());
  // 64 draws of 32 bits: a repeat is a one in a few million chance.
  EXPECT_GE(words.size(), 63u);
}

}  // namespace
