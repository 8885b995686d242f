// The top-level windows as the backend keeps them from the server's events:
// they follow windows that come, change their titles and go, the window in
// front comes first, odd titles are harmless, and a flood of windows leaves
// nothing behind.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/state/target_policy.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/x11/platform_fixture.h"

namespace norvex::test {
namespace {

// Windows of a client of the test's own, with titles of any bytes.
class TestClient {
 public:
  TestClient() : display_(XOpenDisplay(nullptr)) {
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
  }
  ~TestClient() { XCloseDisplay(display_); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  Display* display() const { return display_; }

  Window create(const std::string& title, bool map = true) {
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 200, 150, 0, 0, 0);
    setTitle(window, title);
    if (map) XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }
  void setTitle(Window window, const std::string& title) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
    XChangeProperty(display_, window, netWmName_, utf8_, 8, PropModeReplace, bytes, length);
    XSync(display_, False);
  }
  // As ICCCM asks (unmapped, and said so to the root): a window manager may
  // take a bare unmap for one of its own, early in the window's life.
  void withdraw(Window window) {
    XWithdrawWindow(display_, window, DefaultScreen(display_));
    XSync(display_, False);
  }
  void destroy(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
  }
  void raise(Window window) {
    XRaiseWindow(display_, window);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Atom netWmName_ = None;
  Atom utf8_ = None;
};

struct Listed {
  WindowHandle window;
  std::string title;
};

std::vector<Listed> walk(Platform& platform) {
  std::vector<Listed> listed;
  platform.walkTopLevelWindows([&](const TopLevelWindow& window) {
    listed.push_back({window.window, std::string(window.title)});
    return true;
  });
  return listed;
}

// The title the walk gives the window; nullopt when it is not listed.
std::optional<std::string> listedTitle(Platform& platform, Window window) {
  for (const Listed& entry : walk(platform))
    if (entry.window == WindowHandle{window}) return entry.title;
  return std::nullopt;
}

class WindowCacheTest : public PlatformOnDesktop, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { startDesktop({.windowManager = GetParam()}); }
  bool windowManager() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Desktop, WindowCacheTest, ::testing::Values(true, false),
                         [](const auto& info) {
                           return info.param ? "WindowManager" : "NoWindowManager";
                         });

TEST_P(WindowCacheTest, LookupFollowsWindowsMadeRenamedWithdrawnAndDestroyed) {
  TestClient client;
  const Window window = client.create("Minecraft 1.7.10");
  const WindowHandle handle{window};
  EXPECT_TRUE(
      waitUntil([&] { return findWindowByTitle(*platform_, "Minecraft 1.7").window == handle; }));

  client.setTitle(window, "Lunar Client (1.8.9)");
  EXPECT_TRUE(
      waitUntil([&] { return findWindowByTitle(*platform_, "Lunar Client").window == handle; }));
  EXPECT_EQ(findWindowByTitle(*platform_, "Minecraft 1.7").window, WindowHandle::none);

  // Withdrawn, a window leaves the window manager's list; without one it stays
  // a child of the root and so a top-level window.
  client.withdraw(window);
  if (windowManager()) {
    EXPECT_TRUE(waitUntil([&] { return !listedTitle(*platform_, window); }));
  } else {
    // The watch reads the server's events in order: once it lists a window
    // made after the withdrawal, it has seen the withdrawal too.
    const Window later = client.create("Made after the withdrawal");
    ASSERT_TRUE(waitUntil([&] { return listedTitle(*platform_, later).has_value(); }));
    EXPECT_EQ(listedTitle(*platform_, window), "Lunar Client (1.8.9)");
    client.destroy(later);
  }
  XMapWindow(client.display(), window);
  XSync(client.display(), False);
  EXPECT_TRUE(waitUntil([&] { return listedTitle(*platform_, window).has_value(); }));
  client.setTitle(window, "Notes");
  EXPECT_TRUE(waitUntil([&] { return listedTitle(*platform_, window) == "Notes"; }));

  client.destroy(window);
  EXPECT_TRUE(waitUntil([&] { return !listedTitle(*platform_, window); }));
  EXPECT_EQ(findWindowByTitle(*platform_, "Lunar Client").window, WindowHandle::none);
}

TEST_P(WindowCacheTest, TheWindowInFrontIsFoundFirst) {
  const RecorderWindow first("Minecraft 1.7.10", {20, 20, 300, 200});
  const RecorderWindow second("Minecraft 1.7.10", {200, 100, 300, 200});
  TestClient client;
  // The walk follows the server's events: both windows must be in it first.
  const auto lists = [&](const RecorderWindow& window) {
    for (const Listed& entry : walk(*platform_))
      if (entry.window == window.handle()) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return lists(first) && lists(second); }));
  for (const RecorderWindow* front : {&first, &second, &first}) {
    SCOPED_TRACE(front == &first ? "first" : "second");
    if (windowManager())
      activateWindow(front->handle());  // the window manager raises what it activates
    else
      client.raise(static_cast<Window>(front->handle()));
    EXPECT_TRUE(waitUntil(
        [&] { return findWindowByTitle(*platform_, "Minecraft 1.7").window == front->handle(); }));
    // The walk goes from the top down: the other game window comes later.
    const std::vector<Listed> listed = walk(*platform_);
    const RecorderWindow* behind = front == &first ? &second : &first;
    std::size_t frontAt = listed.size(), behindAt = listed.size();
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].window == front->handle()) frontAt = i;
      if (listed[i].window == behind->handle()) behindAt = i;
    }
    EXPECT_LT(frontAt, behindAt);
    EXPECT_LT(behindAt, listed.size());
  }
}

TEST_P(WindowCacheTest, OddTitlesAreKeptAsBytesAndCutShort) {
  TestClient client;
  const std::string invalidUtf8 = "\xff\xfe\xc3(Minecraft 1.7\x80\xc0";
  const std::string longFront = "Minecraft 1.7.10 " + std::string(10 * 1024, 'x');
  const std::string longBehind = std::string(10 * 1024, 'y') + "Lunar Client";
  const Window invalid = client.create(invalidUtf8);
  const Window front = client.create(longFront);
  const Window behind = client.create(longBehind);

  EXPECT_TRUE(waitUntil([&] {
    return listedTitle(*platform_, invalid) && listedTitle(*platform_, front) &&
           listedTitle(*platform_, behind);
  }));
  EXPECT_EQ(listedTitle(*platform_, invalid), invalidUtf8);
  const std::optional<std::string> cut = listedTitle(*platform_, front);
  ASSERT_TRUE(cut.has_value());
  EXPECT_GE(cut->size(), kTitleBytesRead);
  EXPECT_LT(cut->size(), longFront.size());
  EXPECT_EQ(*cut, longFront.substr(0, cut->size()));
  // Matched within the first bytes only, as the engine reads them.
  EXPECT_EQ(findWindowByTitle(*platform_, "Lunar Client").window, WindowHandle::none);
  const WindowHandle game = findWindowByTitle(*platform_, "Minecraft 1.7").window;
  EXPECT_TRUE(game == WindowHandle{front} || game == WindowHandle{invalid});

  // A long title replaced by a short one is read anew.
  client.setTitle(behind, "Lunar Client");
  EXPECT_TRUE(waitUntil([&] {
    return findWindowByTitle(*platform_, "Lunar Client").window == WindowHandle{behind};
  }));
}

// 8,000 windows made and destroyed as fast as a client can, while lookups go
// on: every title seen belongs to its window, the game is always there, and
// once the flood is over the walk lists what it listed before.
TEST_P(WindowCacheTest, AFloodOfWindowsLeavesNothingBehind) {
  const RecorderWindow game;
  TestClient client;
  std::set<std::uint64_t> before;
  ASSERT_TRUE(waitUntil([&] {
    before.clear();
    for (const Listed& entry : walk(*platform_))
      before.insert(static_cast<std::uint64_t>(entry.window));
    return before.contains(static_cast<std::uint64_t>(game.handle()));
  }));

  std::atomic<bool> done{false};
  std::atomic<int> floodWindowsSeen{0};
  std::thread flood([&] {
    Display* display = client.display();
    std::deque<Window> alive;
    for (int i = 0; i < 8000; ++i) {
      const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), i % 300,
                                                i % 200, 10, 10, 0, 0, 0);
      XStoreName(display, window, ("flood " + std::to_string(window)).c_str());
      XMapWindow(display, window);
      alive.push_back(window);
      if (alive.size() > 200) {
        XDestroyWindow(display, alive.front());
        alive.pop_front();
      }
      if (i % 50 == 0) XFlush(display);
    }
    XSync(display, False);
    // A window manager may not have taken any of them yet: the last ones stay
    // until the walk has shown some.
    waitUntil([&] { return floodWindowsSeen > 0; }, 60s);
    for (const Window window : alive) XDestroyWindow(display, window);
    XSync(display, False);
    done = true;
  });

  int walksWithoutGame = 0, wrongTitles = 0;
  while (!done) {
    bool gameSeen = false;
    platform_->walkTopLevelWindows([&](const TopLevelWindow& window) {
      const std::string title(window.title);
      if (window.window == game.handle()) {
        gameSeen = true;
        wrongTitles += title != "Minecraft 1.7.10";
      } else if (title.rfind("flood ", 0) == 0) {
        ++floodWindowsSeen;
        wrongTitles +=
            title != "flood " + std::to_string(static_cast<std::uint64_t>(window.window));
      }
      return true;
    });
    walksWithoutGame += !gameSeen;
    std::this_thread::sleep_for(1ms);
  }
  flood.join();
  EXPECT_EQ(walksWithoutGame, 0);
  EXPECT_EQ(wrongTitles, 0);
  EXPECT_GT(floodWindowsSeen, 0) << "the walks must overlap the flood";

  EXPECT_TRUE(waitUntil(
      [&] {
        std::set<std::uint64_t> after;
        for (const Listed& entry : walk(*platform_))
          after.insert(static_cast<std::uint64_t>(entry.window));
        return after == before;
      },
      60s))
      << "listed now: " << walk(*platform_).size() << ", before: " << before.size();
  EXPECT_EQ(findWindowByTitle(*platform_, "Minecraft 1.7").window, game.handle());
}

}  // namespace
}  // namespace norvex::test
