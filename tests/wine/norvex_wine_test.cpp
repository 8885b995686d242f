// norvex.exe under Wine, driven through X input like a user would: the
// behaviours every desktop shares (tests/behaviours/) through WineOnXDesktop, and
// here the Insert hotkey, the click stream's messages, the toggle key's scan
// code, "Only Minecraft", blockhit, the click sound without a sound device,
// and a game that stops answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/key_codes.h"
#include "tests/behaviours/desktop_behaviours.h"
#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/support/text_file.h"
#include "tests/wine/wine_desktop.h"
#include "tests/wine/wine_on_x_desktop.h"

namespace norvex::test {
namespace {

// More of the panel, clicked at their centres.
constexpr Rect kToggleButton{172, 83, 22, 22};
constexpr Rect kPlaySoundBox{95, 137, 22, 22};
constexpr Rect kOnlyMinecraftBox{119, 195, 22, 22};  // with Blockhit and Jitter Simulation off

// A burst's first message comes within about 130 ms of the press.
constexpr auto kNoClicksFor = 2s;
constexpr auto kClicksWithin = 30s;

std::uint64_t packedPoint(ScreenPoint point) {
  return std::uint64_t(point.x & 0xFFFF) | std::uint64_t(point.y & 0xFFFF) << 16;
}

constexpr std::uint64_t kMkLButton = 0x0001;
constexpr std::uint64_t kMkRButton = 0x0002;

std::vector<ButtonMessage> withButton(const std::vector<ButtonMessage>& messages, char button) {
  std::vector<ButtonMessage> chosen;
  for (const ButtonMessage& m : messages)
    if (m.name.rfind(std::string("WM_") + button + "BUTTON", 0) == 0) chosen.push_back(m);
  return chosen;
}

// One button's synthetic stream of one hold: a lone release answering the
// physical press, then press/release pairs, all at the pointer's place in the
// target's client area, each press with its button's flag in wParam and each
// release with none, as a real click's messages have them.
void expectStream(const std::vector<ButtonMessage>& sent, char button, ScreenPoint pointer,
                  const TargetWindow& target) {
  const std::optional<ScreenPoint> origin = target.clientOrigin();
  ASSERT_TRUE(origin) << "the target did not say where its client area is";
  const ScreenPoint client{pointer.x - origin->x, pointer.y - origin->y};
  const std::uint64_t pressFlags = button == 'L' ? kMkLButton : kMkRButton;
  const std::string down = std::string("WM_") + button + "BUTTONDOWN";
  const std::string up = std::string("WM_") + button + "BUTTONUP";
  const std::vector<ButtonMessage> stream = withButton(sent, button);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.front().name, up) << "the first message is not the lone release";
  EXPECT_EQ(stream.size() % 2, 1u) << "a press without its release";
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const ButtonMessage& m = stream[i];
    EXPECT_EQ(m.name, i % 2 == 1 ? down : up) << "message " << i;
    EXPECT_EQ(m.wParam, i % 2 == 1 ? pressFlags : 0u) << "message " << i;
    EXPECT_EQ(m.lParam, packedPoint(client))
        << "message " << i << ": lParam 0x" << std::hex << m.lParam;
  }
}

INSTANTIATE_TEST_SUITE_P(Wine, DesktopBehaviours,
                         ::testing::Values(DesktopUnderTest{
                             "wine", [] { return std::make_unique<WineOnXDesktop>(); }}),
                         desktopName);

class NorvexUnderWine : public ::testing::Test {
 protected:
  void SetUp() override { wine_.emplace(freshArtifactsFolder(NORVEX_WINE_ARTIFACTS)); }

  void TearDown() override {
    if (HasFailure() && wine_) {
      if (const auto shot = Screenshot::take()) shot->save(wine_->artifacts() + "/at-failure.png");
    }
    wine_.reset();
    targets_.clear();
    norvex_.reset();
  }

  TargetWindow* startTarget(const std::string& title, int x, int frameMs = 0, int hangMs = 0) {
    auto target = wine_->startTarget(title, x, kTargetY, frameMs, hangMs);
    if (!target) return nullptr;
    targets_.push_back(std::move(*target));
    return &targets_.back();
  }

  void startNorvex() {
    norvex_.emplace(wine_->run(windowsProgram("app/norvex.exe"), {}, "norvex.log"));
  }

  // What another program finds when it asks for Insert as its hotkey.
  std::string insertHotkeyProbe() {
    const auto said =
        wine_->runToEnd(windowsProgram("tests/wine/windows/win32_probe.exe"), {"insert-hotkey"});
    return said ? said->substr(0, said->find_first_of("\r\n")) : "no answer";
  }

  // One Insert, typed into the focused target; the panel shows and is drawn.
  std::optional<Rect> openPanel(const TargetWindow& focused) {
    const auto panel = wine_->openPanel(focused, *norvex_, "norvex.log");
    if (!panel) return std::nullopt;
    panelWindow_ = panel->window;
    return panel->rect;
  }

  // The game's stand-in on the left, then norvex with its panel open.
  std::optional<Rect> startWithPanel(TargetWindow*& minecraft, int frameMs = 0, int hangMs = 0) {
    minecraft = startTarget(kMinecraftTitle, kLeftTargetX, frameMs, hangMs);
    if (!minecraft) {
      ADD_FAILURE() << "the game's stand-in did not come up";
      return std::nullopt;
    }
    startNorvex();
    return openPanel(*minecraft);
  }

  void clickPanel(const Rect& panel, const Rect& part) { click(centreOf(placedIn(part, panel))); }

  // Clicks a checkbox and waits until its tick mark shows (or goes).
  bool clickBox(const Rect& panel, const Rect& box, bool ticked) {
    clickPanel(panel, box);
    // Off the widgets, so that no hover colour mixes in.
    moveMouseTo({panel.x + 200, panel.y + kPanelHeight - 20});
    const Rect area = placedIn(box, panel);
    return waitUntil([&] {
      const auto shot = Screenshot::take();
      return shot && (shot->count(area, [](Rgb c) { return isGrey(c, 56); }) > 20) == ticked;
    });
  }

  // The panel's minimise button; the icon's slot in Wine's tray once the
  // panel has gone there.
  // The toggle key, typed into the focused target.
  bool typeInto(const TargetWindow& target, const std::string& key) {
    if (!wine_->activate(target)) return false;
    pressKey(key);
    return true;
  }

  // Until the clicker has sent nothing new for half a second; false if it
  // goes on and on.
  bool waitForQuiet(const TargetWindow& target) {
    return waitUntilSteady([&] { return target.sentMessages().size(); });
  }

  // Holds the left button over the target until it has `presses` synthetic
  // left presses more than before; false if they do not come, or do not stop
  // once the button is up.
  bool holdForPresses(TargetWindow& target, int presses) {
    if (!wine_->activate(target)) return false;
    const int before = target.countSent("WM_LBUTTONDOWN");
    const bool held = wine_->holdOver(
        target, [&] { return target.countSent("WM_LBUTTONDOWN") >= before + presses; },
        kClicksWithin);
    return waitForQuiet(target) && held;
  }

  // Holds the left button over the target until the clicker sends it
  // something or the time is up; true if it did. The X server's own messages
  // show that the hold arrived. A negative can only be watched for a while.
  bool holdGetsClicks(TargetWindow& target, std::chrono::milliseconds timeout) {
    if (!wine_->activate(target)) {
      ADD_FAILURE() << target.title() << " did not become the active window";
      return false;
    }
    const std::size_t sentBefore = target.sentMessages().size();
    const std::size_t allBefore = target.messages().size();
    const bool clicked = wine_->holdOver(
        target, [&] { return target.sentMessages().size() > sentBefore; }, timeout);
    EXPECT_TRUE(waitForQuiet(target)) << "the clicks went on after the release";
    EXPECT_GT(target.messages().size(), allBefore) << "the hold never reached " << target.title();
    return clicked;
  }

  std::optional<WineDesktop> wine_;
  std::list<TargetWindow> targets_;
  std::optional<ChildProcess> norvex_;
  std::string panelWindow_;
};

// No window until Insert is one of the shared behaviours; here the Insert
// that opens the panel.
TEST_F(NorvexUnderWine, TheInsertThatOpensThePanelIsItsAloneAndPutsTheCentredPanelInFront) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  // Until it is pressed, Insert is the program's hotkey: receiving it is what
  // lets Windows bring the panel to the front.
  ASSERT_TRUE(wine_->insertHeldByNorvex());
  // The game's own log can say it is active before Wine has moved the X focus
  // there; the panel's taking the focus away only counts from a game that had it.
  ASSERT_TRUE(wine_->activate(*minecraft));
  ASSERT_TRUE(waitUntil([&] { return isActiveWindow(minecraft->window()); }));
  const int keysBefore = minecraft->keyDowns(kVkF1);
  pressKey("F1");
  ASSERT_TRUE(waitUntil([&] { return minecraft->keyDowns(kVkF1) > keysBefore; }))
      << "the game never had the keyboard";

  const auto shown = wine_->openPanel(*minecraft, *norvex_, "norvex.log");
  ASSERT_TRUE(shown) << "no panel after Insert";
  panelWindow_ = shown->window;
  const Rect* const panel = &shown->rect;
  EXPECT_EQ(panel->width, kPanelWidth);
  EXPECT_EQ(panel->height, kPanelHeight);
  EXPECT_EQ(panel->x, (kPanelScreenWidth - kPanelWidth) / 2);
  EXPECT_EQ(panel->y, (kPanelScreenHeight - kPanelHeight) / 2);
  // In front with the keyboard's focus, without a click: the hotkey's right
  // to the foreground was used before Insert's own key-up.
  EXPECT_TRUE(waitUntil([&] { return isActiveWindow(panelWindow_); }))
      << "the panel is not in front";
  EXPECT_TRUE(waitUntil([&] { return !minecraft->active(); })) << "the game kept the focus";

  // The Insert that opened it was the program's alone; from now on Insert is the game's.
  const int seen = minecraft->keyDowns(kVkInsert);
  EXPECT_EQ(seen, 0) << "the game saw the Insert that opened the panel";
  EXPECT_EQ(insertHotkeyProbe(), "free=1");
  ASSERT_TRUE(typeInto(*minecraft, "Insert"));
  EXPECT_TRUE(waitUntil([&] { return minecraft->keyDowns(kVkInsert) == seen + 1; }));
}

// A game that reads its queue once per frame holds each message until its
// next frame; the stream is the same.
class HeldButtonUnderWine : public NorvexUnderWine, public ::testing::WithParamInterface<int> {};

TEST_P(HeldButtonUnderWine, GetsALoneReleaseThenPairsAtThePointer) {
  TargetWindow* minecraft = nullptr;
  ASSERT_TRUE(startWithPanel(minecraft, GetParam()));
  ASSERT_TRUE(typeInto(*minecraft, "g"));

  ASSERT_TRUE(holdForPresses(*minecraft, 8)) << "no click stream while the button was held";
  const auto pointer = pointerPosition();
  ASSERT_TRUE(pointer);
  expectStream(minecraft->sentMessages(), 'L', *pointer, *minecraft);
  EXPECT_TRUE(withButton(minecraft->sentMessages(), 'R').empty()) << "a blockhit while off";
}

INSTANTIATE_TEST_SUITE_P(GameReads, HeldButtonUnderWine, ::testing::Values(0, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("AtOnce")
                                                  : "OncePer" + std::to_string(info.param) + "Ms";
                         });

// Delete and the keypad's decimal key share a scan code; Wine gives them
// different virtual keys.
TEST_F(NorvexUnderWine, ToggleKeyIsMatchedByScanCodeAlsoOnceCaptured) {
  TargetWindow* minecraft = nullptr;
  const auto panel = startWithPanel(minecraft);
  ASSERT_TRUE(panel);

  EXPECT_FALSE(holdGetsClicks(*minecraft, kNoClicksFor)) << "clicks while the clicker is off";
  ASSERT_TRUE(typeInto(*minecraft, "g"));
  EXPECT_TRUE(holdGetsClicks(*minecraft, kClicksWithin)) << "G did not switch the clicker on";
  ASSERT_TRUE(typeInto(*minecraft, "g"));
  EXPECT_FALSE(holdGetsClicks(*minecraft, kNoClicksFor)) << "G did not switch the clicker off";
  // With Alt it is a system key, which the hook passes over.
  ASSERT_TRUE(typeInto(*minecraft, "alt+g"));
  EXPECT_FALSE(holdGetsClicks(*minecraft, kNoClicksFor)) << "Alt+G switched the clicker on";

  clickPanel(*panel, kToggleButton);
  ASSERT_TRUE(typeInto(*minecraft, "Delete"));
  EXPECT_FALSE(holdGetsClicks(*minecraft, kNoClicksFor))
      << "the captured key also switched the clicker";
  ASSERT_TRUE(typeInto(*minecraft, "g"));
  EXPECT_FALSE(holdGetsClicks(*minecraft, kNoClicksFor)) << "G still switches after the capture";
  ASSERT_TRUE(typeInto(*minecraft, "KP_Delete"));
  EXPECT_TRUE(holdGetsClicks(*minecraft, kClicksWithin))
      << "the keypad's decimal key did not switch it on";
}

TEST_F(NorvexUnderWine, OnlyMinecraftKeepsOtherWindowsOutUntilItsBoxIsCleared) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  TargetWindow* notepad = startTarget("Notepad", kRightTargetX);
  ASSERT_TRUE(minecraft && notepad);
  startNorvex();
  const auto panel = openPanel(*minecraft);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(typeInto(*minecraft, "g"));
  ASSERT_TRUE(holdForPresses(*minecraft, 2)) << "the clicker does not click the game";
  const std::size_t minecraftSent = minecraft->sentMessages().size();

  EXPECT_FALSE(holdGetsClicks(*notepad, kNoClicksFor))
      << "Notepad was clicked with Only Minecraft on";

  ASSERT_TRUE(clickBox(*panel, kOnlyMinecraftBox, false));
  EXPECT_TRUE(holdForPresses(*notepad, 2)) << "Notepad got no clicks with Only Minecraft off";
  EXPECT_EQ(minecraft->sentMessages().size(), minecraftSent) << "clicks went to the game instead";
}

TEST_F(NorvexUnderWine, BlockhitAddsRightClicksOnlyWhileTheRightButtonIsHeld) {
  TargetWindow* minecraft = nullptr;
  const auto panel = startWithPanel(minecraft);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(clickBox(*panel, kBlockhitBox, true));
  ASSERT_TRUE(typeInto(*minecraft, "g"));

  // At the default chance of 25 %, sixteen rows without a blockhit would be
  // a 1 % fluke if the right-button gate were missing.
  ASSERT_TRUE(holdForPresses(*minecraft, 16));
  EXPECT_TRUE(withButton(minecraft->sentMessages(), 'R').empty())
      << "a blockhit without the right button held";

  const std::size_t before = minecraft->sentMessages().size();
  ASSERT_TRUE(wine_->activate(*minecraft));
  wine_->pointAt(*minecraft);
  std::this_thread::sleep_for(150ms);
  holdButton(1);
  std::this_thread::sleep_for(200ms);
  holdButton(3);
  const bool blockhits =
      waitUntil([&] { return minecraft->countSent("WM_RBUTTONDOWN") >= 2; }, 60s, 50ms);
  releaseButton(3);
  releaseButton(1);
  ASSERT_TRUE(blockhits) << "no blockhits with both buttons held";
  // The stream checked below is the whole hold's.
  ASSERT_TRUE(waitForQuiet(*minecraft)) << "the clicks went on after the release";

  const auto pointer = pointerPosition();
  ASSERT_TRUE(pointer);
  const auto all = minecraft->sentMessages();
  const std::vector<ButtonMessage> hold(all.begin() + long(before), all.end());
  expectStream(hold, 'R', *pointer, *minecraft);
  expectStream(hold, 'L', *pointer, *minecraft);
}

TEST_F(NorvexUnderWine, ClickSoundWithoutASoundDeviceDoesNotStallTheClicks) {
  TargetWindow* minecraft = nullptr;
  const auto panel = startWithPanel(minecraft);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(clickBox(*panel, kPlaySoundBox, true));
  ASSERT_TRUE(typeInto(*minecraft, "g"));

  // Each press starts the sound, each release stops it.
  for (int hold = 0; hold < 3; ++hold)
    ASSERT_TRUE(holdForPresses(*minecraft, 4))
        << "hold " << hold << ": no clicks, or they did not stop";
  clickPanel(*panel, kCloseButton);
  EXPECT_EQ(norvex_->waitForExit(30s), std::optional<int>(0));
}

// A game that hitches inside a click for longer than the time-out (joining a
// world, a garbage collector's pause): that click is lost, and clicks reach
// it again in the same hold once it answers, each press with its release and
// none piled up behind the hitch. A game that never answers does not hold
// the close either, and the next start finds no copy holding the one-copy lock.
TEST_F(NorvexUnderWine, AGameThatHitchesGetsClicksAgainInTheSameHold) {
  constexpr int kHangMs = 1'500;
  TargetWindow* minecraft = nullptr;
  const auto panel = startWithPanel(minecraft, 0, kHangMs);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(typeInto(*minecraft, "g"));

  const auto presses = [&] {
    const std::vector<std::string> sent = minecraft->sentSinceWaking();
    return std::count(sent.begin(), sent.end(), "WM_LBUTTONDOWN");
  };
  wine_->pointAt(*minecraft);
  std::this_thread::sleep_for(150ms);
  holdButton(1);
  const bool hung = waitUntil([&] { return minecraft->hanging(); }, kClicksWithin, 50ms);
  const bool woke = hung && waitUntil([&] { return minecraft->woke(); }, 30s, 50ms);
  const bool resumed = woke && waitUntil([&] { return presses() >= 4; }, kClicksWithin, 50ms);
  releaseButton(1);
  ASSERT_TRUE(hung) << "no click reached the game";
  ASSERT_TRUE(woke) << "the game's stand-in never came back";
  EXPECT_TRUE(resumed) << "no clicks after the hitch while the button was held";
  EXPECT_TRUE(waitForQuiet(*minecraft)) << "clicks went on after the release";

  std::string previous;
  for (const std::string& message : minecraft->sentSinceWaking()) {
    EXPECT_FALSE(message == previous && message == "WM_LBUTTONDOWN")
        << "two presses in a row: a release was lost behind the hitch";
    previous = message;
  }
  clickPanel(*panel, kCloseButton);
  EXPECT_EQ(norvex_->waitForExit(30s), std::optional<int>(0));
}

TEST_F(NorvexUnderWine, AGameThatHangsInAClickNeverHoldsTheProgramsEnd) {
  constexpr int kHangMs = 600'000;
  TargetWindow* minecraft = nullptr;
  const auto panel = startWithPanel(minecraft, 0, kHangMs);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(typeInto(*minecraft, "g"));
  ASSERT_TRUE(wine_->holdOver(
      *minecraft, [&] { return minecraft->hanging(); }, kClicksWithin))
      << "no click reached the game";

  clickPanel(*panel, kCloseButton);
  EXPECT_EQ(norvex_->waitForExit(60s), std::optional<int>(0));

  norvex_.emplace(wine_->run(windowsProgram("app/norvex.exe"), {}, "norvex-again.log"));
  EXPECT_TRUE(wine_->insertHeldByNorvex()) << "the next start did not run";
  EXPECT_TRUE(norvex_->running());
}

}  // namespace
}  // namespace norvex::test
