// The button watch as the poll thread sees it: every change of the primary
// and secondary buttons, however quick, once and in order; the user's pointer
// map, at start and when it changes; and the messages' coordinates in a
// window that moves, with the cursor read as the only request per message.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/x11/open_platform.h"
#include "tests/x11/platform_fixture.h"

namespace norvex::test {
namespace {

constexpr std::int32_t kWaitMs = 250;

// One reader of the buttons, as the poll thread is: it looks after each wait
// and keeps what it saw last.
class ButtonReader {
 public:
  explicit ButtonReader(Platform& platform) : platform_(platform) {}

  struct Seen {
    std::vector<bool> left, right;
  };

  // The states each button goes through from now until both have gone
  // through as many as expected, or the time is up.
  bool left() const { return left_; }
  bool right() const { return right_; }

  Seen until(std::size_t leftChanges, std::size_t rightChanges,
             std::chrono::milliseconds timeout = 10s) {
    Seen seen;
    waitUntil(
        [&] {
          platform_.waitForButtonChange(kWaitMs);
          const bool right = platform_.isButtonDown(MouseButton::right);
          const bool left = platform_.isButtonDown(MouseButton::left);
          if (right != right_) seen.right.push_back(right_ = right);
          if (left != left_) seen.left.push_back(left_ = left);
          return seen.left.size() >= leftChanges && seen.right.size() >= rightChanges;
        },
        timeout);
    return seen;
  }

 private:
  Platform& platform_;
  bool left_ = false;
  bool right_ = false;
};

struct ChangeCase {
  const char* name;
  std::vector<std::string> xdotool;  // one run: the changes come closer than any wake-up
  std::vector<bool> left;
  std::vector<bool> right;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << c.name;
}

class EveryChange : public PlatformOnDesktop, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(EveryChange, ReachesTheReaderOnceAndInOrder) {
  const ChangeCase& c = GetParam();
  ButtonReader reader(*platform_);
  xdotool(c.xdotool);
  const ButtonReader::Seen seen = reader.until(c.left.size(), c.right.size());
  EXPECT_EQ(seen.left, c.left);
  EXPECT_EQ(seen.right, c.right);
  // Nothing more follows: the reader has seen the last of it.
  const ButtonReader::Seen after = reader.until(1, 1, 1s);
  EXPECT_TRUE(after.left.empty() && after.right.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, EveryChange,
    ::testing::Values(
        ChangeCase{"leftClick", {"mousedown", "1", "mouseup", "1"}, {true, false}, {}},
        ChangeCase{"rightClick", {"mousedown", "3", "mouseup", "3"}, {}, {true, false}},
        ChangeCase{"quickSuccessiveClicks",
                   {"click", "--repeat", "3", "--delay", "0", "1"},
                   {true, false, true, false, true, false},
                   {}},
        ChangeCase{"bothButtonsOverlapping",
                   {"mousedown", "1", "mousedown", "3", "mouseup", "1", "mouseup", "3"},
                   {true, false},
                   {true, false}},
        ChangeCase{"middleAndWheelAreNeither",
                   {"click", "2", "click", "4", "click", "5", "mousedown", "1"},
                   {true},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeldCase {
  const char* name;
  const char* map;
  unsigned physical;
  MouseButton logical;
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

class HeldAtStart : public PlatformOnDesktop, public ::testing::WithParamInterface<HeldCase> {};

// A platform made while the button is already down.
TEST_P(HeldAtStart, IsAPressThatEndsWithItsRelease) {
  const HeldCase& c = GetParam();
  ASSERT_TRUE(setPointerMap(c.map)) << c.map;
  holdButton(c.physical);
  std::string whyNot;
  const OpenedPlatform started = openX11Platform(whyNot);
  ASSERT_TRUE(started) << whyNot;
  ButtonReader reader(*started);
  const bool left = c.logical == MouseButton::left;
  auto changesOf = [left](const ButtonReader::Seen& seen) { return left ? seen.left : seen.right; };
  const ButtonReader::Seen held = reader.until(left, !left);
  EXPECT_EQ(changesOf(held), std::vector<bool>{true});
  EXPECT_TRUE((left ? held.right : held.left).empty()) << "the other button";
  releaseButton(c.physical);
  EXPECT_EQ(changesOf(reader.until(left, !left)), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(
    Maps, HeldAtStart,
    ::testing::Values(HeldCase{"rightHandedLeft", "1 2 3", 1, MouseButton::left},
                      HeldCase{"rightHandedRight", "1 2 3", 3, MouseButton::right},
                      HeldCase{"leftHandedPhysicalRightIsPrimary", "3 2 1", 3, MouseButton::left},
                      HeldCase{"leftHandedPhysicalLeftIsSecondary", "3 2 1", 1,
                               MouseButton::right}),
    [](const auto& info) { return std::string(info.param.name); });

// The server refuses a new map while a button it changes is down, so only
// the presses after the change can follow it.
TEST_F(PlatformOnDesktop, ButtonsFollowThePointerMapWhenItChanges) {
  ButtonReader reader(*platform_);
  struct Step {
    const char* map;
    unsigned physical;
    bool primary;
  };
  const Step steps[] = {{"1 2 3", 1, true},  {"1 2 3", 3, false}, {"3 2 1", 3, true},
                        {"3 2 1", 1, false}, {"1 2 3", 1, true},  {"1 2 3", 3, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.map) + ", physical " + std::to_string(step.physical));
    ASSERT_TRUE(setPointerMap(step.map)) << step.map;
    const std::string button = std::to_string(step.physical);
    xdotool({"mousedown", button, "mouseup", button});
    const ButtonReader::Seen seen = reader.until(step.primary ? 2 : 0, step.primary ? 0 : 2);
    EXPECT_EQ(step.primary ? seen.left : seen.right, (std::vector<bool>{true, false}));
    EXPECT_TRUE((step.primary ? seen.right : seen.left).empty()) << "the other button";
  }
}

// Swaps the primary and secondary buttons every 10 ms on a connection of its
// own for as long as it lives, then leaves them right-handed. The server
// refuses a swap while a button is held; the next one is tried all the same.
class PointerMapFlipper {
 public:
  PointerMapFlipper() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display for the pointer map");
    // The map covers every button the pointer has; the server refuses a shorter one.
    std::array<unsigned char, 256> rightHanded{};
    const int length = XGetPointerMapping(display_, rightHanded.data(), int(rightHanded.size()));
    if (length < 3) throw std::runtime_error("a pointer with fewer than three buttons");
    for (int i = 0; i < length; ++i) rightHanded[i] = static_cast<unsigned char>(i + 1);
    thread_ = std::thread([this, length, rightHanded]() mutable {
      std::array<unsigned char, 256> leftHanded = rightHanded;
      std::swap(leftHanded[0], leftHanded[2]);
      for (unsigned flip = 0; !stop_.load(); ++flip) {
        XSetPointerMapping(display_, (flip % 2 == 0 ? leftHanded : rightHanded).data(), length);
        std::this_thread::sleep_for(10ms);
      }
      waitUntil([&] {
        return XSetPointerMapping(display_, rightHanded.data(), length) == MappingSuccess;
      });
    });
  }
  ~PointerMapFlipper() {
    stop_.store(true);
    thread_.join();
    XCloseDisplay(display_);
  }

 private:
  Display* const display_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Each hold ends with its release while the map keeps changing: a change the
// server takes while the button is up makes it the other button, one it
// refuses while the button is down changes nothing. The pointer is over the
// root: over a window, openbox freezes it at each press until it has looked
// at the press, and busy with the changes it holds the release back for
// seconds, from every client alike.
TEST_F(PlatformOnDesktop, HoldsEndWithTheirReleaseWhileThePointerMapFlips) {
  ButtonReader reader(*platform_);
  moveMouseTo({1000, 900});
  PointerMapFlipper flipper;
  const auto readerSees = [&](bool held) {
    return waitUntil([&] {
      reader.until(1, 1, 20ms);
      return held ? reader.left() != reader.right() : !reader.left() && !reader.right();
    });
  };
  for (int hold = 0; hold < 10; ++hold) {
    SCOPED_TRACE("hold " + std::to_string(hold));
    holdButton(1);
    ASSERT_TRUE(readerSees(true)) << "the press";
    releaseButton(1);
    ASSERT_TRUE(readerSees(false)) << "the release";
  }
}

// The top-left corner of the window's inside on the screen, as the server has it now.
ScreenPoint originOnScreen(WindowHandle window) {
  Display* display = XOpenDisplay(nullptr);
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, static_cast<::Window>(window), DefaultRootWindow(display), 0, 0,
                        &x, &y, &child);
  XCloseDisplay(display);
  return {x, y};
}

// Messages go out as the click thread sends them: after a cursor read, at the
// cursor. The window is moved (by openbox, which frames it) and another window
// comes between; each message's coordinates in its window stay right.
TEST_F(PlatformOnDesktop, MessagesAreAtTheCursorInAWindowThatMovesOrChanges) {
  const RecorderWindow game("Minecraft 1.7.10", {100, 100, 300, 200});
  const RecorderWindow other("Other", {600, 100, 300, 200});
  struct Step {
    const RecorderWindow* window;
    ScreenPoint moveTo;  // the window's new place; {0, 0}: stays
  };
  const Step steps[] = {
      {&game, {}}, {&game, {150, 260}}, {&other, {}}, {&game, {}}, {&game, {40, 300}}};
  std::vector<std::pair<ScreenPoint, ScreenPoint>> expected;  // on screen, in the window
  std::vector<const RecorderWindow*> targets;
  for (const Step& step : steps) {
    const std::string id = std::to_string(static_cast<std::uint64_t>(step.window->handle()));
    if (step.moveTo != ScreenPoint{}) {
      xdotool({"windowmove", "--sync", id, std::to_string(step.moveTo.x),
               std::to_string(step.moveTo.y)});
    }
    const ScreenPoint origin = originOnScreen(step.window->handle());
    moveMouseTo({origin.x + 25, origin.y + 35});
    ScreenPoint at;
    ASSERT_TRUE(waitUntil([&] {
      return platform_->readCursor(at) && at == ScreenPoint{origin.x + 25, origin.y + 35};
    }));
    platform_->sendMouseMessage(step.window->handle(), MouseMessage::leftDown, at);
    platform_->sendMouseMessage(step.window->handle(), MouseMessage::leftUp, at);
    for (int i = 0; i < 2; ++i) {
      expected.push_back({at, {25, 35}});
      targets.push_back(step.window);
    }
  }
  for (const RecorderWindow* window : {&game, &other}) {
    std::vector<std::pair<ScreenPoint, ScreenPoint>> wanted;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (targets[i] == window) wanted.push_back(expected[i]);
    ASSERT_TRUE(window->waitForSyntheticEvents(wanted.size()));
    const std::vector<ButtonEvent> got = window->syntheticEvents();
    ASSERT_EQ(got.size(), wanted.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(std::to_string(static_cast<std::uint64_t>(window->handle())) + " event " +
                   std::to_string(i));
      EXPECT_EQ(got[i].onScreen, wanted[i].first);
      EXPECT_EQ(got[i].inWindow, wanted[i].second);
    }
  }
}

}  // namespace
}  // namespace norvex::test
