// The window's way to and from hiding on a test desktop: minimise without a
// tray, a tray that goes away while the panel hides in it, a tray host that
// makes the icon's slot huge, the paced frame loop still drawing at once
// after input, a click acted on while the panel sleeps behind the focus, and
// one on the restored panel with the pointer at rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/exit_codes.h"
#include "tests/gui/e2e/shell_fixture.h"
#include "tests/support/recorder_window.h"

namespace norvex::test {
namespace {

// The largest picture of the tray icon; bigger slots get it centred.
constexpr int kLargestDrawnIcon = 256;

// Without a tray, hiding the window would leave nothing to bring it back:
// it goes to the taskbar, from where the usual ways bring it back.
TEST_F(WindowShellOnDesktop, WithoutATrayMinimiseIconifiesAndThePanelComesBack) {
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);

  const struct {
    const char* way;
    std::function<void()> bringBack;
  } cases[] = {
      {"activated by the desktop",
       [&] {
         xdotool({"windowactivate", window_});
       }},
      {"a second start",
       [&] {
         ChildProcess second = startNorvex("second.log");
         EXPECT_EQ(second.waitForExit(20s), std::optional<int>(kExitAlreadyRunning));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    clickMinimize(*window);
    EXPECT_TRUE(waitUntil([&] { return windowState() == "Iconic"; }))
        << "window state " << windowState();
    EXPECT_FALSE(isViewable(window_));

    c.bringBack();
    EXPECT_TRUE(drawnWindow()) << "the panel stayed away";
    EXPECT_EQ(windowState(), "Normal");
    EXPECT_TRUE(waitUntil([&] { return isActive(); })) << "the panel is not in front";
  }
  EXPECT_TRUE(norvex_->running());
}

TEST_F(WindowShellOnDesktop, PanelHiddenInATrayThatGoesAwayComesBack) {
  ASSERT_NO_FATAL_FAILURE(startTrayer());
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(hideInTrayer(*window));

  desktop_->stopTray();
  const std::optional<Rect> back = drawnWindow();
  ASSERT_TRUE(back) << "the panel stayed hidden";
  EXPECT_EQ(back->x, window->x);
  EXPECT_EQ(back->y, window->y);
  EXPECT_EQ(windowState(), "Normal");

  // With the tray gone, the next minimise uses the taskbar.
  clickMinimize(*back);
  EXPECT_TRUE(waitUntil([&] { return windowState() == "Iconic"; }))
      << "window state " << windowState();
  EXPECT_TRUE(norvex_->running());
}

struct HugeSlot {
  const char* name;
  Rect slot;  // the tray's window, on the screen or partly off it
};

void PrintTo(const HugeSlot& c, std::ostream* out) {
  *out << c.name;
}

class TrayIconInAHugeSlot : public WindowShellOnDesktop,
                            public ::testing::WithParamInterface<HugeSlot> {};

// The tray host decides the slot's size; the picture stays at most 256 px,
// centred in the slot, and the icon still answers a click.
TEST_P(TrayIconInAHugeSlot, IsDrawnAtMost256PxCentredAndStillAnswers) {
  const Rect slot = GetParam().slot;
  const std::string trayLog = artifacts_ + "/fake_tray.log";
  tray_.emplace(
      std::vector<std::string>{NORVEX_FAKE_TRAY, std::to_string(slot.x), std::to_string(slot.y),
                               std::to_string(slot.width), std::to_string(slot.height)},
      ProcessOptions{.logPath = trayLog});
  ASSERT_TRUE(waitUntil([&] { return readTextFile(trayLog).find("ready") != std::string::npos; }));
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  clickMinimize(*window);
  ASSERT_TRUE(waitUntil([&] { return readTextFile(trayLog).find("docked") != std::string::npos; }));

  const int centreX = slot.x + slot.width / 2, centreY = slot.y + slot.height / 2;
  // The part of the tray's white window on the screen (boundsOf clips).
  std::optional<Rect> icon;
  const auto shot = waitForPicture("icon", [&](const Screenshot& s) {
    icon = s.boundsOf(slot, isDark);
    return icon && icon->contains(centreX, centreY) && s.count(*icon, isGreen) > 0;
  });
  ASSERT_TRUE(shot) << "no icon drawn at the slot's centre";
  EXPECT_LE(icon->width, kLargestDrawnIcon);
  EXPECT_LE(icon->height, kLargestDrawnIcon);
  // The icon's rounded square fills nearly all of its picture.
  EXPECT_GE(icon->width, kLargestDrawnIcon * 9 / 10);
  EXPECT_NEAR(icon->x + icon->width / 2, centreX, 3);
  EXPECT_NEAR(icon->y + icon->height / 2, centreY, 3);

  // The tray's window stays above the panel once it is back.
  click({centreX, centreY});
  EXPECT_TRUE(waitUntil([&] { return isViewable(window_); })) << "the click went unheard";
}

// The slot's centre is the screen's centre; 4096 px reaches far past the screen.
INSTANTIATE_TEST_SUITE_P(Slots, TrayIconInAHugeSlot,
                         ::testing::Values(HugeSlot{"slot600x400", {100, 100, 600, 400}},
                                           HugeSlot{"slot4096",
                                                    {kPanelScreenWidth / 2 - 2048,
                                                     kPanelScreenHeight / 2 - 2048, 4096, 4096}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keyboard without Insert reaches a panel hidden in the tray by starting the
// program again.
TEST_F(WindowShellOnDesktop, SecondStartBringsThePanelOutOfTheTray) {
  startTrayer();
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  clickMinimize(*window);
  ASSERT_TRUE(waitUntil([&] { return !isViewable(window_); })) << "not hidden in the tray";

  ChildProcess second = startNorvex("second.log");
  EXPECT_EQ(second.waitForExit(), kExitAlreadyRunning);
  EXPECT_TRUE(waitUntil([&] { return isViewable(window_); })) << "the panel stayed in the tray";
  EXPECT_TRUE(waitUntil([&] { return isActive(); })) << "the panel is not in front";
}

// In front, the frame loop waits between frames on a desktop whose buffer swap
// does not; a click must still show in the picture right after it.
TEST_F(WindowShellOnDesktop, PacedPanelInFrontDrawsEveryClick) {
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  xdotool({"windowactivate", window_});
  ASSERT_TRUE(waitUntil([&] { return isActive(); }));
  const Rect box = placedIn(kBlockhitBox, *window);
  const Rect below = placedIn(kBelowBlockhit, *window);
  for (int round = 0; round < 3; ++round) {
    for (const bool ticked : {true, false}) {
      SCOPED_TRACE("round " + std::to_string(round) + (ticked ? ", ticking" : ", clearing"));
      click(centreOf(box));
      moveMouseTo({window->x + 200, window->y + 360});  // off the widgets
      EXPECT_TRUE(waitForPicture("blockhit", [&](const Screenshot& s) {
        return (s.count(box, isTick) > 5) == ticked && (s.count(below, isBright) > 10) == ticked;
      }));
      ASSERT_TRUE(isActive());
    }
  }
}

// Dear ImGui 1.90 forgets the pointer when the panel loses the focus, and its
// back-end gives that forgotten place back when the pointer enters again: the
// panel minimised from the taskbar and restored under a pointer that rests on
// its close button must still take the click there.
TEST_F(WindowShellOnDesktop, RestoredPanelTakesAClickWhereThePointerRests) {
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  moveMouseTo(centreOf(placedIn(kCloseButton, *window)));
  // Another window takes the focus, away from the pointer; the panel's frame
  // after the focus went is behind it once the panel sleeps.
  RecorderWindow other("Notes", Rect{0, 0, 120, 80});
  activateWindow(other.handle());
  ASSERT_TRUE(waitUntil([&] { return mainThreadWaitsForEvents(norvex_->pid()); }))
      << "the panel behind the focus does not sleep until its next event";

  xdotool({"windowminimize", window_});
  ASSERT_TRUE(waitUntil([&] { return windowState() == "Iconic"; }))
      << "window state " << windowState();
  xdotool({"windowactivate", window_});
  ASSERT_TRUE(waitUntil([&] { return isActive(); })) << "the panel is not in front";
  const auto back = drawnWindow();
  ASSERT_TRUE(back) << "the panel stayed away";
  ASSERT_EQ(std::make_pair(back->x, back->y), std::make_pair(window->x, window->y))
      << "the panel came back elsewhere, away from the pointer";

  xdotool({"click", "1"});
  EXPECT_EQ(norvex_->waitForExit(kPatience), std::optional<int>(kExitOk))
      << "the click on the restored panel's close button was not acted on";
}

// Without a window manager a click moves no focus, so nothing but the click's
// own events can wake the panel while another window has the focus.
class PanelBehindTheFocus : public WindowShellOnDesktop {
 protected:
  void SetUp() override { startDesktop(/*bus=*/true, /*windowManager=*/false); }
};

TEST_F(PanelBehindTheFocus, ClickWhosePressAndReleaseComeTogetherIsActedOn) {
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  focusTheRoot();
  ASSERT_TRUE(waitUntil([&] { return mainThreadWaitsForEvents(norvex_->pid()); }))
      << "the panel behind the focus does not sleep until its next event";
  // After the focus has gone: Dear ImGui 1.90 forgets the pointer on losing it.
  const ScreenPoint close = centreOf(placedIn(kCloseButton, *window));
  moveMouseTo(close);
  ASSERT_TRUE(waitUntil([&] { return mainThreadWaitsForEvents(norvex_->pid()); }));

  clickInOneBatch(window_, *window, close);
  EXPECT_EQ(norvex_->waitForExit(kPatience), std::optional<int>(kExitOk))
      << "the close button's release was left for an event that never came";
}

}  // namespace
}  // namespace norvex::test
