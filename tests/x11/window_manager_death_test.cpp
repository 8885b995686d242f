// A window manager that dies leaves its properties on the root: the active
// window and the client list it last wrote. The backend must not trust them,
// must follow the focus and the root's children instead, and must take the
// properties up again once a new window manager runs. Each test starts and
// kills an openbox of its own on a desktop that has none.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "engine/clicker/click_thread.h"
#include "engine/start_workers.h"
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

int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// An openbox of the test's own, so that the test can kill it.
class OwnWindowManager {
 public:
  OwnWindowManager() : display_(XOpenDisplay(nullptr)) {
    char pattern[] = "/tmp/norvex-wm.XXXXXX";
    home_ = mkdtemp(pattern);
    XSetErrorHandler(ignoreXError);  // asking a dead window is part of the test
  }
  ~OwnWindowManager() {
    process_.reset();
    XCloseDisplay(display_);
    std::filesystem::remove_all(home_);
  }

  // Returns once openbox manages windows; on a loaded machine it now and
  // then fails to start, and a second one does.
  bool start() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      ProcessOptions options;
      for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        options.environment[variable] = home_;
      process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                options);
      if (waitUntil([this] { return alive(); }) && managesWindows()) return true;
      process_.reset();
    }
    return false;
  }

  // No chance to tidy up: the root keeps what it last wrote.
  void kill() {
    ::kill(process_->pid(), SIGKILL);
    process_->waitForExit();
    waitUntil([this] { return !alive(); });
  }

  // EWMH: the root names a check window that names itself.
  bool alive() const {
    const Window check =
        windowProperty(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK");
    return check != None && windowProperty(display_, check, "_NET_SUPPORTING_WM_CHECK") == check;
  }

 private:
  // openbox announces itself before it is done starting, and a window mapped
  // in that moment is never managed: probe until one is.
  bool managesWindows() {
    const Window root = DefaultRootWindow(display_);
    for (int probe = 0; probe < 5; ++probe) {
      const Window window = XCreateSimpleWindow(display_, root, 0, 0, 16, 16, 0, 0, 0);
      XMapWindow(display_, window);
      XSync(display_, False);
      const bool managed = waitUntil([&] { return framed(window); }, 2s);
      XDestroyWindow(display_, window);
      XSync(display_, False);
      if (managed) return true;
    }
    return false;
  }

  bool framed(Window window) const {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    return parent != root;
  }

  Display* display_;
  std::string home_;
  std::unique_ptr<ChildProcess> process_;
};

class WindowManagerDeath : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<TestDesktop>(DesktopOptions{.windowManager = false});
    desktop_->useInThisProcess();
    windowManager_ = std::make_unique<OwnWindowManager>();
    ASSERT_TRUE(windowManager_->start()) << "openbox did not take the screen";
    game_ = std::make_unique<RecorderWindow>("Minecraft 1.7.10", Rect{20, 20, 400, 300});
    other_ = std::make_unique<RecorderWindow>("Notepad", Rect{500, 20, 400, 300});
  }

  void TearDown() override {
    if (keepDesktop_) {
      // Left to the end of the process: workers still use them.
      (void)desktop_.release();
      (void)windowManager_.release();
      (void)game_.release();
      (void)other_.release();
      return;
    }
    other_.reset();
    game_.reset();
    windowManager_.reset();
    if (desktop_) desktop_->stop();
  }

  // Gives the focus directly, as a window manager would (there is none to ask).
  static void focus(const RecorderWindow& window) {
    xdotool({"windowfocus", "--sync", idText(window.handle())});
  }

  bool keepDesktop_ = false;
  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<OwnWindowManager> windowManager_;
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

  windowManager_->kill();
  ASSERT_EQ(WindowHandle{windowProperty(display, root, "_NET_ACTIVE_WINDOW")}, game_->handle())
      << "the dead window manager's active window stays on the root";
  focus(*other_);
  EXPECT_TRUE(waitUntil([&] { return platform->foregroundWindow() == other_->handle(); }))
      << "foreground " << idText(platform->foregroundWindow());
  EXPECT_TRUE(waitUntil(listsUnmapped)) << "the root's children are the top-level windows now";
  EXPECT_EQ(findWindowByTitle(*platform, "Minecraft 1.7").window, game_->handle());
  focus(*game_);
  EXPECT_TRUE(waitUntil([&] { return platform->foregroundWindow() == game_->handle(); }));

  ASSERT_TRUE(windowManager_->start()) << "openbox did not take the screen again";
  EXPECT_TRUE(waitUntil([&] { return !listsUnmapped(); })) << "the new manager's list is used";
  for (const RecorderWindow* window : {other_.get(), game_.get()}) {
    activateWindow(window->handle());
    EXPECT_TRUE(waitUntil([&] { return platform->foregroundWindow() == window->handle(); }));
  }
  platform.reset();  // before the server goes
  XCloseDisplay(display);
}

// The workers in this process; they never stop, so nothing is torn down.
TEST_F(WindowManagerDeath, NoClicksReachTheOldGameWindowOnceTheFocusHasMoved) {
  std::string whyNot;
  Platform* x11 = openX11Platform(whyNot).release();
  ASSERT_NE(x11, nullptr) << whyNot;
  keepDesktop_ = true;
  auto* platform = new LoggingPlatform(*x11);
  std::thread([platform] {
    std::optional<Workers> workers = startWorkers(clickerState, *platform);
    if (workers) workers->detachAll();
  }).detach();
  // Keys typed before the watch listens go unseen: tap Shift until one shows.
  ASSERT_TRUE(waitUntil([&] {
    pressKey("Shift_L");
    return waitUntil([&] { return platform->keyEvents() > 0; }, 300ms);
  }));
  pressKey("Insert");
  pressKey("g");
  ASSERT_TRUE(waitUntil([] { return clickerState.clickerEnabled.load(); }));
  activateWindow(game_->handle());
  ASSERT_TRUE(waitUntil([&] {
    return clickerState.foregroundWindow == game_->handle() &&
           clickerState.minecraftWindow == game_->handle();
  }));

  windowManager_->kill();
  focus(*other_);
  moveMouseTo(other_->centre());
  ASSERT_TRUE(waitUntil([&] { return clickerState.foregroundWindow == other_->handle(); }));
  holdButton(1);
  ASSERT_TRUE(waitUntil([] { return clickerState.leftButtonDown.load(); }));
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
  ASSERT_TRUE(waitUntil([] { return !clickerState.leftButtonDown.load(); }));

  // Without a window manager the game is still clicked once it has the focus.
  focus(*game_);
  moveMouseTo(game_->centre());
  ASSERT_TRUE(waitUntil([&] { return clickerState.foregroundWindow == game_->handle(); }));
  holdButton(1);
  EXPECT_TRUE(game_->waitForSyntheticEvents(3));
  releaseButton(1);
  EXPECT_TRUE(other_->syntheticEvents().empty());
}

}  // namespace
}  // namespace norvex::test
