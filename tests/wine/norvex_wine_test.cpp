// norvex.exe under Wine, driven through X input like a user would: the Insert
// gate, the toggle key, the click stream at the game's stand-in, "Only
// Minecraft", blockhit, the click sound without a sound device, the tray icon
// and its menu, and the two ways out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <list>
#include <sstream>
#include <thread>

#include "tests/wine/wine_desktop.h"

namespace norvex::wine {
namespace {

using e2e::capture;
using e2e::Rgb;
using e2e::Screenshot;
using e2e::waitUntil;

struct PanelPoint {
  int x = 0, y = 0;
};

// Panel geometry, relative to the window's top-left corner.
constexpr int kWindowWidth = 365;
constexpr int kWindowHeight = 380;
constexpr PanelPoint kToggleButton{183, 94};
constexpr PanelPoint kBlockhitBox{84, 121};
constexpr PanelPoint kPlaySoundBox{106, 148};
constexpr PanelPoint kOnlyMinecraftBox{130, 206};  // with Blockhit and Jitter Simulation off
constexpr PanelPoint kMinimizeButton{kWindowWidth - 36, 11};
constexpr PanelPoint kCloseButton{kWindowWidth - 11, 11};
constexpr Rect kTitleBarLeft{4, 3, 96, 17};

// The targets sit left and right of the centred panel, below Wine's tray window.
constexpr int kLeftTargetX = 10;
constexpr int kRightTargetX = 710;
constexpr int kTargetY = 300;

const char* const kMinecraftTitle = "Minecraft 1.7.10";

// A burst's first message comes within about 130 ms of the press.
constexpr auto kNoClicksFor = 2s;
constexpr auto kClicksWithin = 30s;

bool isGreen(Rgb c) {
  return c.g > 150 && c.r < 90 && c.b < 90;
}
bool isGrey(Rgb c, int level) {
  return std::abs(c.r - level) <= 4 && std::abs(c.g - level) <= 4 && std::abs(c.b - level) <= 4;
}

Rect onPanel(const Rect& panel, const Rect& part) {
  return {panel.x + part.x, panel.y + part.y, part.width, part.height};
}

std::string currentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

std::uint64_t packedPoint(std::pair<int, int> point) {
  return std::uint64_t(point.first & 0xFFFF) | std::uint64_t(point.second & 0xFFFF) << 16;
}

std::vector<ButtonMessage> withButton(const std::vector<ButtonMessage>& messages, char button) {
  std::vector<ButtonMessage> chosen;
  for (const ButtonMessage& m : messages)
    if (m.name.rfind(std::string("WM_") + button + "BUTTON", 0) == 0) chosen.push_back(m);
  return chosen;
}

// One button's synthetic stream of one hold: a lone release answering the
// physical press, then press/release pairs, all at the pointer's screen
// position and with no key-state flags in wParam.
void expectStream(const std::vector<ButtonMessage>& sent, char button,
                  std::pair<int, int> pointer) {
  const std::string down = std::string("WM_") + button + "BUTTONDOWN";
  const std::string up = std::string("WM_") + button + "BUTTONUP";
  const std::vector<ButtonMessage> stream = withButton(sent, button);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.front().name, up) << "the first message is not the lone release";
  EXPECT_EQ(stream.size() % 2, 1u) << "a press without its release";
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const ButtonMessage& m = stream[i];
    EXPECT_EQ(m.name, i % 2 == 1 ? down : up) << "message " << i;
    EXPECT_EQ(m.wParam, 0u) << "message " << i;
    EXPECT_EQ(m.lParam, packedPoint(pointer))
        << "message " << i << ": lParam 0x" << std::hex << m.lParam;
  }
}

class NorvexUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"app/norvex.exe", "tests/wine/windows/wine_target.exe",
                                "tests/wine/windows/win32_probe.exe"}) {
      ASSERT_TRUE(std::filesystem::exists(windowsProgram(program)))
          << windowsProgram(program) << " is missing; scripts/build-windows.sh builds it";
    }
    const std::string artifacts = std::string(NORVEX_WINE_ARTIFACTS) + "/" + currentTestName();
    std::filesystem::remove_all(artifacts);
    std::filesystem::create_directories(artifacts);
    wine_.emplace(artifacts);
    ASSERT_TRUE(wine_->ready()) << "no test desktop; logs in " << artifacts;
  }

  void TearDown() override {
    if (HasFailure() && wine_ && wine_->ready()) {
      if (const auto shot = Screenshot::take()) shot->save(wine_->artifacts() + "/at-failure.png");
    }
    wine_.reset();
    targets_.clear();
    norvex_.reset();
  }

  TargetWindow* startTarget(const std::string& title, int x) {
    auto target = wine_->startTarget(title, x, kTargetY);
    if (!target) return nullptr;
    targets_.push_back(std::move(*target));
    return &targets_.back();
  }

  void startNorvex() {
    norvex_.emplace(wine_->run(windowsProgram("app/norvex.exe"), {}, "norvex.log"));
  }

  // Hidden ones included.
  bool anyNorvexWindow() { return !wine_->desktop().findWindows("^Norvex$", false).empty(); }

  // Insert, typed into the focused target until the panel shows and is drawn.
  std::optional<Rect> openPanel(const TargetWindow& focused) {
    if (!wine_->activate(focused)) return std::nullopt;
    const auto shown = wine_->desktop().pressUntilWindowShows("Insert", "^Norvex$", 60s);
    if (!shown) return std::nullopt;
    panelWindow_ = *shown;
    // Drawn once the title bar is near-black.
    std::optional<Rect> rect;
    const bool drawn = waitUntil(
        [&] {
          rect = wine_->screenRect(panelWindow_);
          const auto shot = rect ? Screenshot::take() : std::nullopt;
          const Rect bar = rect ? onPanel(*rect, kTitleBarLeft) : Rect{};
          return shot && shot->count(bar, [](Rgb c) { return isGrey(c, 13); }) >
                             bar.width * bar.height * 9 / 10;
        },
        60s, 200ms);
    return drawn ? rect : std::nullopt;
  }

  void clickPanel(const Rect& panel, PanelPoint point) {
    wine_->desktop().click(panel.x + point.x, panel.y + point.y);
  }

  // Clicks a checkbox and waits until its tick mark shows (or goes).
  bool clickBox(const Rect& panel, PanelPoint box, bool ticked) {
    clickPanel(panel, box);
    // Off the widgets, so that no hover colour mixes in.
    wine_->desktop().moveMouse(panel.x + 200, panel.y + kWindowHeight - 20);
    const Rect area = onPanel(panel, {box.x - 11, box.y - 11, 22, 22});
    return waitUntil([&] {
      const auto shot = Screenshot::take();
      return shot && (shot->count(area, [](Rgb c) { return isGrey(c, 56); }) > 20) == ticked;
    });
  }

  // The toggle key, typed into the focused target.
  bool typeInto(const TargetWindow& target, const std::string& key) {
    if (!wine_->activate(target)) return false;
    wine_->desktop().key(key);
    return true;
  }

  // Until the clicker has sent nothing new for half a second; false if it
  // goes on and on.
  bool waitForQuiet(const TargetWindow& target) {
    std::size_t last = target.sentMessages().size();
    return waitUntil(
        [&] {
          std::this_thread::sleep_for(500ms);
          const std::size_t now = target.sentMessages().size();
          return std::exchange(last, now) == now;
        },
        20s, 0ms);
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

TEST_F(NorvexUnderWine, NoWindowUntilInsertThenTheCentredPanel) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  ASSERT_TRUE(wine_->activate(*minecraft));
  for (const char* key : {"a", "space", "Escape", "Return", "Delete", "F1"}) {
    wine_->desktop().key(key);
    std::this_thread::sleep_for(500ms);
  }
  // Not even a hidden one: the window is only built once the gate opens.
  EXPECT_FALSE(anyNorvexWindow());
  ASSERT_TRUE(norvex_->running());

  const auto panel = openPanel(*minecraft);
  ASSERT_TRUE(panel) << "no panel after Insert";
  EXPECT_EQ(panel->width, kWindowWidth);
  EXPECT_EQ(panel->height, kWindowHeight);
  EXPECT_EQ(panel->x, (TestDesktop::kWidth - kWindowWidth) / 2);
  EXPECT_EQ(panel->y, (TestDesktop::kHeight - kWindowHeight) / 2);
}

TEST_F(NorvexUnderWine, HeldButtonGetsALoneReleaseThenPairsAtThePointer) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  ASSERT_TRUE(openPanel(*minecraft));
  ASSERT_TRUE(typeInto(*minecraft, "g"));

  ASSERT_TRUE(holdForPresses(*minecraft, 8)) << "no click stream while the button was held";
  const auto pointer = wine_->pointer();
  ASSERT_TRUE(pointer);
  expectStream(minecraft->sentMessages(), 'L', *pointer);
  EXPECT_TRUE(withButton(minecraft->sentMessages(), 'R').empty()) << "a blockhit while off";
}

// Delete and the keypad's decimal key share a scan code; Wine gives them
// different virtual keys.
TEST_F(NorvexUnderWine, ToggleKeyIsMatchedByScanCodeAlsoOnceCaptured) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  const auto panel = openPanel(*minecraft);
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
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  const auto panel = openPanel(*minecraft);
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
  wine_->button(1, true);
  std::this_thread::sleep_for(200ms);
  wine_->button(3, true);
  const bool blockhits =
      waitUntil([&] { return minecraft->countSent("WM_RBUTTONDOWN") >= 2; }, 60s, 50ms);
  wine_->button(3, false);
  wine_->button(1, false);
  waitForQuiet(*minecraft);
  ASSERT_TRUE(blockhits) << "no blockhits with both buttons held";

  const auto pointer = wine_->pointer();
  ASSERT_TRUE(pointer);
  const auto all = minecraft->sentMessages();
  const std::vector<ButtonMessage> hold(all.begin() + long(before), all.end());
  expectStream(hold, 'R', *pointer);
  expectStream(hold, 'L', *pointer);
}

TEST_F(NorvexUnderWine, ClickSoundWithoutASoundDeviceDoesNotStallTheClicks) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  const auto panel = openPanel(*minecraft);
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

TEST_F(NorvexUnderWine, MinimiseHidesIntoTheTrayAndItsMenuExitsWithCodeZero) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  const auto panel = openPanel(*minecraft);
  ASSERT_TRUE(panel);
  TestDesktop& desktop = wine_->desktop();
  // Without a tray on the X desktop, Wine shows its own tray window.
  const auto tray = [&]() -> std::optional<Rect> {
    const auto windows = desktop.findWindows("^Wine System Tray$", true);
    return windows.empty() ? std::nullopt : wine_->screenRect(windows.front());
  };
  ASSERT_FALSE(tray());

  const auto minimize = [&]() -> std::optional<Rect> {
    clickPanel(*panel, kMinimizeButton);
    if (!waitUntil([&] { return !desktop.isViewable(panelWindow_); })) return std::nullopt;
    std::optional<Rect> icon;
    waitUntil([&] {
      const auto area = tray();
      if (!area) return false;
      // The first icon's slot, drawn from the program's own icon.
      const Rect slot{area->x, area->y, std::min(area->width, area->height), area->height};
      const auto shot = Screenshot::take();
      if (shot && shot->count(slot, isGreen) > 0) icon = slot;
      return icon.has_value();
    });
    return icon;
  };
  auto icon = minimize();
  ASSERT_TRUE(icon) << "no tray icon, or the window stayed";

  // A left click brings the window back where it was, in front, and takes
  // the icon away.
  desktop.click(icon->x + icon->width / 2, icon->y + icon->height / 2);
  EXPECT_TRUE(waitUntil([&] { return desktop.isViewable(panelWindow_); })) << "not restored";
  const auto back = wine_->screenRect(panelWindow_);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, panel->x);
  EXPECT_EQ(back->y, panel->y);
  EXPECT_TRUE(waitUntil([&] {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", std::stoul(panelWindow_));
    return capture("xprop -root _NET_ACTIVE_WINDOW").find(id) != std::string::npos;
  })) << "the window was not activated";
  EXPECT_TRUE(waitUntil([&] { return !tray(); })) << "the icon stayed";

  icon = minimize();
  ASSERT_TRUE(icon);
  desktop.click(icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
  // The menu is an unnamed pop-up of the program.
  std::optional<Rect> menu;
  ASSERT_TRUE(waitUntil([&] {
    std::istringstream ids(capture("xdotool search --onlyvisible --class '^norvex\\.exe$'"));
    for (std::string id; std::getline(ids, id);)
      if (id != panelWindow_ && (menu = wine_->screenRect(id))) return true;
    return false;
  })) << "no tray menu";
  desktop.click(menu->x + menu->width / 2, menu->y + menu->height / 2);
  EXPECT_EQ(norvex_->waitForExit(30s), std::optional<int>(0));
}

TEST_F(NorvexUnderWine, CloseButtonExitsWithCodeZero) {
  TargetWindow* minecraft = startTarget(kMinecraftTitle, kLeftTargetX);
  ASSERT_TRUE(minecraft);
  startNorvex();
  const auto panel = openPanel(*minecraft);
  ASSERT_TRUE(panel);
  clickPanel(*panel, kCloseButton);
  EXPECT_EQ(norvex_->waitForExit(30s), std::optional<int>(0));
  EXPECT_FALSE(anyNorvexWindow());
}

}  // namespace
}  // namespace norvex::wine
