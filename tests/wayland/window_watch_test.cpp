// The X11 backend's view of the windows under Weston's X window manager,
// which keeps no list of them: the game is found by its title, the window in
// front is the one Weston focused and the walk's first, and a window that
// goes leaves the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/state/target_policy.h"
#include "platform/linux/x11_platform.h"
#include "tests/wayland/session_fixture.h"

namespace norvex::test {
namespace {

class BackendInWaylandSession : public WaylandSessionTest {
 protected:
  void SetUp() override {
    WaylandSessionTest::SetUp();
    std::string whyNot;
    backend_ = x11::openPlatform(whyNot);
    ASSERT_TRUE(backend_) << whyNot;
    platform_ = backend_.get();
  }

  void TearDown() override {
    backend_.reset();  // first: its connections must close before the server goes
    WaylandSessionTest::TearDown();
  }

  std::vector<WindowHandle> walk() {
    std::vector<WindowHandle> windows;
    platform_->walkTopLevelWindows([&](const TopLevelWindow& window) {
      windows.push_back(window.window);
      return true;
    });
    return windows;
  }

  bool listed(WindowHandle window) {
    const std::vector<WindowHandle> windows = walk();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
  }

  std::unique_ptr<x11::X11Platform> backend_;  // the X11 backend on Xwayland
  Platform* platform_ = nullptr;
};

TEST_F(BackendInWaylandSession, FindsTheGameByTitleFollowsTheFocusAndForgetsWindowsThatGo) {
  // Weston places new windows at random: wide and low beside the game's tall
  // one, neither can cover the other, so each has a point left to click.
  auto notes = std::make_unique<RecorderWindow>("Notes", Rect{100, 500, 700, 120});
  ASSERT_NO_THROW(waitUntilPlaced(*notes));
  EXPECT_TRUE(waitUntil([&] {
    return findWindowByTitle(*platform_, "Minecraft 1.7").window == game_->handle() &&
           listed(notes->handle());
  })) << "the walk does not list Xwayland's windows";

  for (const RecorderWindow* front : {notes.get(), game_.get(), notes.get()}) {
    const RecorderWindow* other = front == notes.get() ? game_.get() : notes.get();
    SCOPED_TRACE(front == notes.get() ? "notes in front" : "game in front");
    ASSERT_NO_FATAL_FAILURE(focus(front->handle(), placeOf(other->handle())));
    EXPECT_TRUE(waitUntil([&] { return platform_->foregroundWindow() == front->handle(); }));
    EXPECT_TRUE(waitUntil([&] {
      const std::vector<WindowHandle> windows = walk();
      return !windows.empty() && windows.front() == front->handle();
    })) << "the window Weston raised is not the walk's first";
  }

  const WindowHandle gone = notes->handle();
  notes->finish();
  notes.reset();
  EXPECT_TRUE(waitUntil([&] { return !listed(gone); }));
  EXPECT_EQ(findWindowByTitle(*platform_, "Minecraft 1.7").window, game_->handle());
}

}  // namespace
}  // namespace norvex::test
