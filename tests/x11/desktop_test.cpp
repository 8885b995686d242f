// The backend's view of the desktop: foreground and top-level windows, the
// pointer and physical buttons, messages to windows, sleeps and the sound.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include "engine/state/target_policy.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/x11/platform_fixture.h"

namespace norvex::test {
namespace {

std::uint64_t idOf(WindowHandle window) {
  return static_cast<std::uint64_t>(window);
}

class WithAndWithoutWindowManager : public PlatformOnDesktop,
                                    public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { startDesktop({.windowManager = GetParam()}); }
};

INSTANTIATE_TEST_SUITE_P(Desktop, WithAndWithoutWindowManager, ::testing::Values(true, false),
                         [](const auto& info) {
                           return info.param ? "WindowManager" : "NoWindowManager";
                         });

// Sets what the window manager says is active (0: nothing), or without one,
// gives the focus to the pointer's window (nothing in particular).
void setNothingActive(bool windowManager) {
  Display* display = XOpenDisplay(nullptr);
  const Window root = DefaultRootWindow(display);
  if (windowManager) {
    const long none = 0;
    XChangeProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&none), 1);
  } else {
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  }
  XCloseDisplay(display);
}

TEST_P(WithAndWithoutWindowManager, ForegroundIsTheActiveTopLevelWindow) {
  setNothingActive(GetParam());
  EXPECT_TRUE(waitUntil([&] { return platform_->foregroundWindow() == WindowHandle::none; }));
  const RecorderWindow first("First", {20, 20, 300, 200});
  const RecorderWindow second("Second", {400, 20, 300, 200});
  for (const RecorderWindow* window : {&second, &first, &second}) {
    // Without a window manager nobody answers activation requests: focus directly.
    xdotool({GetParam() ? "windowactivate" : "windowfocus", "--sync",
             std::to_string(idOf(window->handle()))});
    EXPECT_TRUE(waitUntil([&] { return platform_->foregroundWindow() == window->handle(); }))
        << "foreground " << idOf(platform_->foregroundWindow());
  }
}

// Another client creates and destroys windows every millisecond while the
// walk runs: each title seen must belong to the window it came with.
TEST_P(WithAndWithoutWindowManager, WalkSurvivesWindowsComingAndGoing) {
  const RecorderWindow game;
  std::atomic<bool> done{false};
  std::thread churn([&done] {
    Display* display = XOpenDisplay(nullptr);
    std::deque<Window> alive;
    while (!done.load()) {
      const Window window =
          XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
      XStoreName(display, window, ("churn " + std::to_string(window)).c_str());
      XMapWindow(display, window);
      alive.push_back(window);
      if (alive.size() > 30) {
        XDestroyWindow(display, alive.front());
        alive.pop_front();
      }
      XFlush(display);
      std::this_thread::sleep_for(1ms);
    }
    XCloseDisplay(display);
  });

  int walksWithoutGame = 0, wrongTitles = 0, churnWindowsSeen = 0;
  const auto walk = [&] {
    bool gameSeen = false;
    platform_->walkTopLevelWindows([&](const TopLevelWindow& window) {
      const std::string title(window.title);
      if (window.window == game.handle()) {
        gameSeen = true;
        wrongTitles += title != "Minecraft 1.7.10";
      } else if (title.rfind("churn ", 0) == 0) {
        ++churnWindowsSeen;
        wrongTitles += title != "churn " + std::to_string(idOf(window.window));
      }
      return true;
    });
    walksWithoutGame += !gameSeen;
  };
  // A window manager lists the churn's windows a while after they appear: on
  // a busy machine all the walks could be over before the first one shows.
  const bool churnSeen = waitUntil([&] {
    walk();
    return churnWindowsSeen > 0;
  });
  churnWindowsSeen = 0;
  for (int walks = 0; walks < 1000; ++walks) walk();
  done = true;
  churn.join();
  ASSERT_TRUE(churnSeen) << "no churn window showed in a walk";
  EXPECT_EQ(walksWithoutGame, 0);
  EXPECT_EQ(wrongTitles, 0);
  EXPECT_GT(churnWindowsSeen, 20) << "the walks must overlap the churn";
}

TEST_F(PlatformOnDesktop, WalkGivesTitlesAndProcessesAndStopsWhenAsked) {
  const RecorderWindow game("Minecraft 1.7.10", {20, 20, 300, 200});
  const RecorderWindow lunar("Lunar Client 1.8.9 (\xC3\xA4)", {400, 20, 300, 200});
  std::map<std::uint64_t, std::pair<std::uint32_t, std::string>> seen;
  // The walk follows the server's events, a moment after the windows appear.
  waitUntil([&] {
    seen.clear();
    platform_->walkTopLevelWindows([&](const TopLevelWindow& window) {
      seen[idOf(window.window)] = {window.processId, std::string(window.title)};
      return true;
    });
    return seen.contains(idOf(game.handle())) && seen.contains(idOf(lunar.handle()));
  });
  for (const RecorderWindow* window : {&game, &lunar}) {
    ASSERT_TRUE(seen.contains(idOf(window->handle()))) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[idOf(window->handle())].first, static_cast<std::uint32_t>(window->pid()));
  }
  EXPECT_EQ(seen[idOf(game.handle())].second, "Minecraft 1.7.10");
  EXPECT_EQ(seen[idOf(lunar.handle())].second, "Lunar Client 1.8.9 (\xC3\xA4)");

  EXPECT_EQ(findWindowByTitle(*platform_, "Minecraft 1.7").window, game.handle());
  EXPECT_EQ(findWindowByTitle(*platform_, "Lunar Client").window, lunar.handle());
  EXPECT_EQ(findWindowByTitle(*platform_, "minecraft").window, WindowHandle::none);

  int visits = 0;
  platform_->walkTopLevelWindows([&](const TopLevelWindow&) { return ++visits < 1; });
  EXPECT_EQ(visits, 1);
  // A walk cut short leaves nothing behind on the connection.
  EXPECT_EQ(findWindowByTitle(*platform_, "Lunar Client").window, lunar.handle());
}

TEST_F(PlatformOnDesktop, PointerAndPhysicalButtons) {
  const RecorderWindow game;
  ScreenPoint point;
  moveMouseTo({321, 234});
  EXPECT_TRUE(waitUntil([&] {
    return platform_->readCursor(point) && point == ScreenPoint{321, 234};
  }));
  platform_->moveCursor({400, 300});
  EXPECT_TRUE(platform_->readCursor(point));
  EXPECT_EQ(point, (ScreenPoint{400, 300}));
  EXPECT_EQ(pointerPosition(), (ScreenPoint{400, 300}));

  const std::pair<unsigned, MouseButton> buttons[] = {{1, MouseButton::left},
                                                      {3, MouseButton::right}};
  for (const auto& [number, button] : buttons) {
    SCOPED_TRACE(number);
    const MouseButton other = button == MouseButton::left ? MouseButton::right : MouseButton::left;
    holdButton(number);
    EXPECT_TRUE(waitUntil([&] { return platform_->isButtonDown(button); }));
    EXPECT_FALSE(platform_->isButtonDown(other));
    releaseButton(number);
    EXPECT_TRUE(waitUntil([&] { return !platform_->isButtonDown(button); }));
  }

  // A message sent to a window is no physical press.
  platform_->sendMouseMessage(game.handle(), MouseMessage::leftDown, game.centre());
  ASSERT_TRUE(game.waitForSyntheticEvents(1));
  EXPECT_FALSE(platform_->isButtonDown(MouseButton::left));
  platform_->sendMouseMessage(game.handle(), MouseMessage::leftUp, game.centre());
}

TEST_F(PlatformOnDesktop, MouseMessagesArriveAsFromARealClick) {
  const RecorderWindow game;
  WindowHandle vanished;
  {
    // After the game's: a client that comes later may be given the same ids.
    const RecorderWindow gone("Gone");
    vanished = gone.handle();
  }
  const ScreenPoint at{game.origin().x + 30, game.origin().y + 40};
  // Neither may upset the connection: no window, and a window that has gone.
  platform_->sendMouseMessage(WindowHandle::none, MouseMessage::leftDown, at);
  platform_->sendMouseMessage(vanished, MouseMessage::leftDown, at);

  struct Expected {
    MouseMessage message;
    bool press;
    unsigned button;
    unsigned state;  // before the event: a release still has its button down
  };
  const Expected sent[] = {{MouseMessage::leftDown, true, 1, 0},
                           {MouseMessage::leftUp, false, 1, Button1Mask},
                           {MouseMessage::rightDown, true, 3, 0},
                           {MouseMessage::rightUp, false, 3, Button3Mask}};
  for (const Expected& message : sent)
    platform_->sendMouseMessage(game.handle(), message.message, at);
  ASSERT_TRUE(game.waitForSyntheticEvents(4));
  const std::vector<ButtonEvent> got = game.syntheticEvents();
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].press, sent[i].press);
    EXPECT_EQ(got[i].button, sent[i].button);
    EXPECT_EQ(got[i].state, sent[i].state);
    EXPECT_EQ(got[i].onScreen, at);
    EXPECT_EQ(got[i].inWindow, (ScreenPoint{30, 40}));
  }
}

TEST_F(PlatformOnDesktop, SleepLastsAtLeastTheRequestedTimeAndTheCalendarIsUtcSeconds) {
  for (std::int32_t ms : {1, 5, 20, 120}) {
    const std::int64_t start = monotonicMicroseconds();
    platform_->sleepMs(ms);
    EXPECT_GE(monotonicMicroseconds() - start, ms * 1000LL) << ms;
  }
  EXPECT_NEAR(static_cast<double>(platform_->calendarSeconds()),
              static_cast<double>(std::time(nullptr)), 1.0);
}

class SoundDesktop : public PlatformOnDesktop {
 protected:
  void SetUp() override { startDesktop({.sound = true}); }
};

// The loudest sample on the null sink over half a second; empty when the
// sink did not deliver a tenth of a second of sound in that time. Small
// fragments: PipeWire's default ones hold more than half a second.
std::optional<int> loudestOnTheSink() {
  const std::string pcm = runProgram({"timeout", "-s", "INT", "0.5", "parec", "--raw",
                                      "--device=norvex_test_sink.monitor", "--format=s16le",
                                      "--channels=1", "--rate=44100", "--latency-msec=20"})
                              .out;
  if (pcm.size() < 2 * 4'410) return std::nullopt;
  int loudest = 0;
  for (std::size_t at = 0; at + 1 < pcm.size(); at += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[at]) |
                                                  static_cast<unsigned char>(pcm[at + 1]) << 8);
    loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
  }
  return loudest;
}

TEST_F(SoundDesktop, ClickSoundPlaysFromStartUntilStop) {
  EXPECT_EQ(clickSoundStreams(), 0);
  platform_->startClickSound();
  ASSERT_TRUE(waitUntil([] { return clickSoundStreams() == 1; }));
  EXPECT_TRUE(waitUntil([] { return loudestOnTheSink() > 100; }));
  platform_->startClickSound();  // starts over in the same stream
  EXPECT_EQ(clickSoundStreams(), 1);
  platform_->stopClickSound();
  EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 0; }));
  EXPECT_TRUE(waitUntil([] { return loudestOnTheSink() == 0; }));
  platform_->stopClickSound();  // harmless when nothing plays
  platform_->startClickSound();
  EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 1; }));
}

}  // namespace
}  // namespace norvex::test
