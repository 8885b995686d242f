// A window manager that dies leaves its properties on the root: the active
// window and the client list it last wrote. The backend must not trust them,
// must follow the focus and the root's children instead, and must take the
// properties up again once a new window manager runs. Each test kills the
// test desktop's openbox and may start another.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

#include "engine/clicker/click_thread.h"
#include "engine/state/clicker_state.h"
#include "engine/state/target_policy.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/support/test_desktop.h"
#include "tests/x11/logging_platform.h"
#include "tests/x11/open_platform.h"

namespace norvex::test {
namespace {

std::string idText(WindowHandle window) {
  return std::to_string(static_cast<std::uint64_t>(window));
}

// The first window a property of window names; None when there is none.
Window windowProperty(Display* display, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window value = None;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1)
    value = *reinterpret_cast<const unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

class WindowManagerDeath : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<TestDesktop>();
    desktop_->useInThisProcess();
    game_ = std::make_unique<RecorderWindow>("Minecraft 1.7.10", Rect{20, 20, 400, 300});
    other_ = std::make_unique<RecorderWindow>("Notepad", Rect{500, 20, 400, 300});
  }

  void TearDown() override {
    workers_.reset();
    logging_.reset();
    x11_.reset();
    other_.reset();
    game_.reset();
    if (desktop_) desktop_->stop();
  }

  // Gives the focus directly, as a window manager would (there is none to ask).
  static void focus(const RecorderWindow& window) {
    xdotool({"windowfocus", "--sync", idText(window.handle())});
  }

  ClickerState state_;
  ClickWaitTrace trace_;
  std::unique_ptr<TestDesktop> desktop_;
  OpenedPlatform x11_;
  std::unique_ptr<LoggingPlatform> logging_;
  std::unique_ptr<WorkersInThisProcess> workers_;
  std::unique_ptr<RecorderWindow> game_;
  std::unique_ptr<RecorderWindow> other_;
};

TEST_F(WindowManagerDeath, StalePropertiesAreNotTrustedAndANewManagerIsFollowedAgain) {
  std::string whyNot;
  OpenedPlatform platform = openX11Platform(whyNot);
  ASSERT_TRUE(platform) << whyNot;
  Display* display = XOpenDisplay(nullptr);
  const Window root = DefaultRootWindow(display);
  // Never mapped: no window manager lists it, but it is a child of the root.
  const Window unmapped = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
  XStoreName(display, unmapped, "Unmapped window");
  XSync(display, False);
  auto listsUnmapped = [&] {
    return findWindowByTitle(*platform, "Unmapped window").window == WindowHandle{unmapped};
  };

  activateWindow(game_->handle());
  EXPECT_TRUE(waitUntil([&] { return platform->foregroundWindow() == game_->handle(); }));
  EXPECT_FALSE(listsUnmapped());

  desktop_->killWindowManager();
  ASSERT_EQ(WindowHandle{windowProperty(display, root, "_NET_ACTIVE_WINDOW")}, game_->handle())
      << "the dead window manager's active window stays on the root";
  focus(*other_);
  EXPECT_TRUE(waitUntil([&] { return platform->foregroundWindow() == other_->handle(); }))
      << "foreground " << idText(platform->foregroundWindow());
  EXPECT_TRUE(waitUntil(listsUnmapped)) << "the root's children are the top-level windows now";
  EXPECT_EQ(findWindowByTitle(*platform, "Minecraft 1.7").window, game_->handle());
  focus(*game_);
  EXPECT_TRUE(waitUntil([&] { return platform->foregroundWindow() == game_->handle(); }));

  desktop_->startWindowManager();
  EXPECT_TRUE(waitUntil([&] { return !listsUnmapped(); })) << "the new manager's list is used";
  for (const RecorderWindow* window : {other_.get(), game_.get()}) {
    activateWindow(window->handle());
    EXPECT_TRUE(waitUntil([&] { return platform->foregroundWindow() == window->handle(); }));
  }
  platform.reset();  // before the server goes
  XCloseDisplay(display);
}

// The workers in this process.
TEST_F(WindowManagerDeath, NoClicksReachTheOldGameWindowOnceTheFocusHasMoved) {
  std::string whyNot;
  x11_ = openX11Platform(whyNot);
  ASSERT_NE(x11_, nullptr) << whyNot;
  logging_ = std::make_unique<LoggingPlatform>(*x11_, trace_);
  LoggingPlatform* platform = logging_.get();
  workers_ = std::make_unique<WorkersInThisProcess>(*platform, state_, trace_);
  ASSERT_TRUE(workers_->listening()) << "the keyboard hook hears no keys";
  pressKey("Insert");
  pressKey("g");
  ASSERT_TRUE(waitUntil([this] { return state_.clickerEnabled.load(); }));
  activateWindow(game_->handle());
  ASSERT_TRUE(waitUntil([&] {
    return state_.foregroundWindow == game_->handle() && state_.minecraftWindow == game_->handle();
  }));

  desktop_->killWindowManager();
  focus(*other_);
  moveMouseTo(other_->centre());
  ASSERT_TRUE(waitUntil([&] { return state_.foregroundWindow == other_->handle(); }));
  holdButton(1);
  ASSERT_TRUE(waitUntil([this] { return state_.leftButtonDown.load(); }));
  // Five poll passes of the click thread with the button held.
  const auto idlePasses = [&] {
    int passes = 0;
    for (const ClickCall& call : platform->clickCalls())
      passes += call.kind == ClickCallKind::sleep && call.sleepMs == kClickPollIntervalMs;
    return passes;
  };
  const int passesBefore = idlePasses();
  ASSERT_TRUE(waitUntil([&] { return idlePasses() >= passesBefore + 5; }));
  EXPECT_TRUE(platform->sends().empty());
  EXPECT_TRUE(game_->syntheticEvents().empty());
  releaseButton(1);
  ASSERT_TRUE(waitUntil([this] { return !state_.leftButtonDown.load(); }));

  // Without a window manager the game is still clicked once it has the focus.
  focus(*game_);
  moveMouseTo(game_->centre());
  ASSERT_TRUE(waitUntil([&] { return state_.foregroundWindow == game_->handle(); }));
  holdButton(1);
  EXPECT_TRUE(game_->waitForSyntheticEvents(3));
  releaseButton(1);
  EXPECT_TRUE(other_->syntheticEvents().empty());
}

}  // namespace
}  // namespace norvex::test
