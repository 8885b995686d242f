// The Win32 walk's title cache: how few titles a walk reads, and that what it
// returns is what a full read would say, soon after any change.
#include "platform/win32/win32_title_cache.h"

#include <gtest/gtest.h>

#include <map>

namespace norvex::test {
namespace {

using win32::TitleCache;

// Stands in for the OS reads a walk makes, counting every title read and process read so a test
// can tell which windows the cache read afresh.
struct FakeDesktop {
  std::map<std::uint64_t, std::string> titles;
  int titleReads = 0;
  int processReads = 0;

  const std::vector<const TitleCache::Entry*>& walk(TitleCache& cache,
                                                    const std::vector<std::uint64_t>& order) {
    // Hands the cache the walk order with one reader for the window's process and one for its
    // title; the result is a reference to the entries that refresh returns.
    return cache.refresh(
        order,
        [this](std::uint64_t window) {
          ++processReads;
          // The process id is the window times ten, so window 41 reads as 410.
          return static_cast<std::uint32_t>(window * 10);
        },
        [this](std::uint64_t window, std::uint32_t) {
          ++titleReads;
          // operator[] gives an empty title for a window that has none.
          return titles[window];
        });
  }
};

std::vector<std::string> titlesOf(const std::vector<const TitleCache::Entry*>& entries) {
  std::vector<std::string> titles;
  for (const auto* entry : entries) titles.push_back(entry->title);
  return titles;
}

TEST(Win32TitleCache, AWalkReadsNewWindowsAndAFewOthersInTheDesktopsOrder) {
  FakeDesktop desktop;
  std::vector<std::uint64_t> order;
  for (std::uint64_t w = 1; w <= 40; ++w) {
    desktop.titles[w] = "window " + std::to_string(w);
    order.push_back(w);
  }
  TitleCache cache;
  desktop.walk(cache, order);
  // The first walk knows no window yet, so it reads all 40 titles and processes.
  EXPECT_EQ(desktop.titleReads, 40);
  EXPECT_EQ(desktop.processReads, 40);

  desktop.titleReads = desktop.processReads = 0;
  desktop.titles[41] = "Minecraft 1.7.10";
  order.insert(order.begin(), 41);  // a new window in front
  const auto& walked = desktop.walk(cache, order);
  // One read for the new window, plus the fixed number of known windows reread on each walk; only
  // the new window's process is read.
  EXPECT_EQ(desktop.titleReads, 1 + static_cast<int>(win32::kTitleRereadsPerWalk));
  EXPECT_EQ(desktop.processReads, 1);
  ASSERT_EQ(walked.size(), 41u);
  EXPECT_EQ(walked.front()->title, "Minecraft 1.7.10");
  EXPECT_EQ(walked.front()->processId, 410u);
  EXPECT_EQ(walked.back()->title, "window 40");
}

TEST(Win32TitleCache, ARetitledWindowShowsWithinEnoughWalksToReadEveryOne) {
  FakeDesktop desktop;
  std::vector<std::uint64_t> order;
  for (std::uint64_t w = 1; w <= 20; ++w) {
    desktop.titles[w] = "window";
    order.push_back(w);
  }
  TitleCache cache;
  desktop.walk(cache, order);
  desktop.titles[13] = "Lunar Client (1.8.9)";
  // Ceiling division: with 20 windows and, say, 6 rereads per walk, (20+5)/6 = 4 walks reach every
  // window once.
  const std::size_t walksForAll =
      (20 + win32::kTitleRereadsPerWalk - 1) / win32::kTitleRereadsPerWalk;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < walksForAll; ++i) seen = titlesOf(desktop.walk(cache, order));
  // Index 12 is window 13, since the order starts at 1.
  EXPECT_EQ(seen[12], "Lunar Client (1.8.9)");
}

TEST(Win32TitleCache, GoneWindowsAreForgottenAndAReusedHandleIsReadAfresh) {
  FakeDesktop desktop;
  desktop.titles = {{1, "Notes"}, {2, "Minecraft 1.7.10"}};
  TitleCache cache;
  desktop.walk(cache, {1, 2});
  // Walking only window 1 drops window 2 from the cache.
  EXPECT_EQ(titlesOf(desktop.walk(cache, {1})), std::vector<std::string>{"Notes"});
  desktop.titles[2] = "Lunar Client";
  desktop.processReads = 0;
  EXPECT_EQ(titlesOf(desktop.walk(cache, {2, 1})),
            (std::vector<std::string>{"Lunar Client", "Notes"}));
  // Handle 2 comes back as a new window, so its process is read again: one read.
  EXPECT_EQ(desktop.processReads, 1);
  // A window listed twice in one walk shows once.
  EXPECT_EQ(desktop.walk(cache, {1, 1, 2}).size(), 2u);
}

}  // namespace
}  // namespace norvex::test
