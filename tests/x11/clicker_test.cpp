// The engine's workers in this process on the X11 backend, driven by physical
// input through XTEST. What arrives is read from the recorder window; what the
// click thread asked for (its waits and sends, with their times) from the
// logging platform. Each test makes its own clicker state and trace, as the
// program does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <thread>

#include "engine/clicker/click_thread.h"
#include "engine/state/click_delay_table.h"
#include "engine/state/clicker_state.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/support/test_desktop.h"
#include "tests/x11/logging_platform.h"
#include "tests/x11/open_platform.h"

namespace norvex::test {
namespace {

// Trims at "Up Scale Factor" 0.
constexpr std::int32_t kGapTrimMin = 10, kGapTrimMax = 27;
constexpr std::int32_t kHoldTrimMin = 5, kHoldTrimMax = 18;

// Rows told apart by their waits alone: no two gaps or holds come closer than
// the spread of their trims.
constexpr std::array<ClickDelay, 6> kTellingRows = {
    {{40, 25}, {60, 25}, {80, 25}, {40, 45}, {60, 45}, {80, 45}}};

std::int32_t trimmed(std::int32_t value, std::int32_t trim) {
  return value > trim ? value - trim : value;
}

bool isTrimmedWait(std::int32_t wait, std::int32_t value, std::int32_t trimMin,
                   std::int32_t trimMax) {
  for (std::int32_t trim = trimMin; trim <= trimMax; ++trim)
    if (trimmed(value, trim) == wait) return true;
  return false;
}

bool isRowOf(std::int32_t gapWait, std::int32_t holdWait, const ClickDelay& row) {
  return isTrimmedWait(gapWait, row.gapMs, kGapTrimMin, kGapTrimMax) &&
         isTrimmedWait(holdWait, row.holdMs, kHoldTrimMin, kHoldTrimMax);
}

// One regular click as the click thread made it: gap wait, press, hold wait, release.
struct LoggedClick {
  std::int32_t gapWaitMs;
  std::int32_t holdWaitMs;
  ClickCall press;
  ClickCall release;
};

std::vector<LoggedClick> regularClicks(const std::vector<ClickCall>& calls) {
  std::vector<LoggedClick> clicks;
  for (std::size_t i = 1; i + 2 < calls.size(); ++i) {
    if (calls[i].kind != ClickCallKind::send || calls[i].message != MouseMessage::leftDown)
      continue;
    if (calls[i - 1].kind == ClickCallKind::sleep && calls[i + 1].kind == ClickCallKind::sleep &&
        calls[i + 2].kind == ClickCallKind::send)
      clicks.push_back({calls[i - 1].sleepMs, calls[i + 1].sleepMs, calls[i], calls[i + 2]});
  }
  return clicks;
}

// The row of kTellingRows a click was played from; -1 if none fits.
int tellingRowOf(const LoggedClick& click) {
  for (std::size_t row = 0; row < kTellingRows.size(); ++row)
    if (isRowOf(click.gapWaitMs, click.holdWaitMs, kTellingRows[row])) return static_cast<int>(row);
  return -1;
}

bool isPress(MouseMessage message) {
  return message == MouseMessage::leftDown || message == MouseMessage::rightDown;
}

unsigned buttonOf(MouseMessage message) {
  return message == MouseMessage::leftDown || message == MouseMessage::leftUp ? 1 : 3;
}

ScreenPoint operator-(ScreenPoint a, ScreenPoint b) {
  return {a.x - b.x, a.y - b.y};
}
ScreenPoint operator+(ScreenPoint a, ScreenPoint b) {
  return {a.x + b.x, a.y + b.y};
}

class ClickerOnDesktop : public ::testing::Test {
 protected:
  virtual DesktopOptions desktopOptions() const { return {}; }

  void SetUp() override {
    desktop_ = std::make_unique<TestDesktop>(desktopOptions());
    desktop_->useInThisProcess();
    std::string whyNot;
    x11_ = openX11Platform(whyNot);
    ASSERT_NE(x11_, nullptr) << whyNot;
    platform_ = std::make_unique<LoggingPlatform>(*x11_, trace_);
    game_ = std::make_unique<RecorderWindow>("Minecraft 1.7.10", Rect{200, 150, 500, 400});
    activateWindow(game_->handle());
  }

  // Starts the workers as the program does; the gate waits for Insert.
  void startClicker() {
    workers_ = std::make_unique<WorkersInThisProcess>(*platform_, state_, trace_);
    ASSERT_TRUE(workers_->listening()) << "the keyboard hook hears no keys";
  }

  void openGate() {
    pressKey("Insert");
    ASSERT_TRUE(waitUntil([this] { return workers_->gateOpen(); }));
  }

  void switchClicker(bool on) {
    pressKey("g");
    ASSERT_TRUE(waitUntil([this, on] { return state_.clickerEnabled == on; }));
  }

  void holdLeftAt(ScreenPoint point) {
    moveMouseTo(point);
    holdButton(1);
    ASSERT_TRUE(waitUntil([this] { return state_.leftButtonDown.load(); }));
  }

  // Lets go and waits until the burst has ended: the click thread is back at its idle pass.
  void releaseLeft() {
    releaseButton(1);
    ASSERT_TRUE(waitUntil([this] { return !state_.leftButtonDown.load(); }));
    ASSERT_NO_FATAL_FAILURE(waitForIdlePasses(1));
  }

  int callsSince(std::size_t index, ClickCallKind kind, std::int32_t sleepMs = 0) const {
    const std::vector<ClickCall> calls = platform_->clickCalls();
    return static_cast<int>(std::count_if(
        calls.begin() + static_cast<std::ptrdiff_t>(std::min(index, calls.size())), calls.end(),
        [&](const ClickCall& call) { return call.kind == kind && call.sleepMs == sleepMs; }));
  }

  // The click thread has begun this many more idle passes: each starts with
  // its 50 ms wait, or with the clicker off with its rest of up to a second.
  void waitForIdlePasses(int passes) {
    const std::size_t from = platform_->clickCalls().size();
    ASSERT_TRUE(waitUntil([&] {
      return callsSince(from, ClickCallKind::sleep, kClickPollIntervalMs) +
                 callsSince(from, ClickCallKind::rest, kIdlePassIntervalMs) >=
             passes;
    }));
  }

  // Every message sent went to the window, and arrived there unchanged and in order.
  void expectSendsArrivedAt(const RecorderWindow& window) {
    const std::vector<ClickCall> sends = platform_->sends();
    ASSERT_TRUE(waitUntil([&] { return window.syntheticEvents().size() >= sends.size(); }));
    const std::vector<ButtonEvent> received = window.syntheticEvents();
    ASSERT_EQ(received.size(), sends.size());
    for (std::size_t i = 0; i < sends.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sends[i].window, window.handle());
      EXPECT_EQ(received[i].press, isPress(sends[i].message));
      EXPECT_EQ(received[i].button, buttonOf(sends[i].message));
      EXPECT_EQ(received[i].onScreen, sends[i].at);
      EXPECT_EQ(received[i].inWindow, sends[i].at - window.origin());
    }
  }

  // Destroyed in the reverse order: the workers end before what they use goes.
  ClickerState state_;
  ClickWaitTrace trace_;
  std::unique_ptr<TestDesktop> desktop_;
  OpenedPlatform x11_;
  std::unique_ptr<LoggingPlatform> platform_;
  std::unique_ptr<RecorderWindow> game_;
  std::unique_ptr<WorkersInThisProcess> workers_;
};

TEST_F(ClickerOnDesktop, NothingClicksBeforeInsertOpensTheGate) {
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));          // the keyboard is watched before the gate
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));  // the poll thread saw the press
  // Nothing started the click thread: the engine layer proves on its clock
  // that no time without Insert starts it.
  EXPECT_FALSE(workers_->gateOpen());
  EXPECT_FALSE(hasThreadNamed(getpid(), threadName(ThreadRole::click)));
  EXPECT_TRUE(platform_->sends().empty());
  releaseButton(1);

  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
  EXPECT_TRUE(game_->waitForSyntheticEvents(3));
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(*game_);
}

TEST_F(ClickerOnDesktop, ToggleKeyStartsAndEndsBurstsWhileTheButtonIsHeld) {
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
  ASSERT_NO_FATAL_FAILURE(waitForIdlePasses(5));
  EXPECT_TRUE(platform_->sends().empty()) << "the clicker starts switched off";

  // Held for well over the server's repeat delay, the key still flips it once.
  const int keyEventsBefore = platform_->keyEvents();
  xdotool({"keydown", "g"});
  std::this_thread::sleep_for(1500ms);
  xdotool({"keyup", "g"});
  ASSERT_TRUE(waitUntil([&] { return platform_->keyEvents() == keyEventsBefore + 2; }));
  EXPECT_TRUE(state_.clickerEnabled.load());

  // Switched on over a held button: the burst begins by releasing that press.
  ASSERT_TRUE(game_->waitForSyntheticEvents(5));
  EXPECT_EQ(platform_->sends().front().message, MouseMessage::leftUp);

  const std::size_t callsAtSwitch = platform_->clickCalls().size();
  ASSERT_NO_FATAL_FAILURE(switchClicker(false));
  // The burst ends at the next row top, stopping the sound on its way out.
  ASSERT_TRUE(waitUntil([&] { return callsSince(callsAtSwitch, ClickCallKind::stopSound) > 0; }));
  ASSERT_NO_FATAL_FAILURE(waitForIdlePasses(1));
  const std::size_t sent = platform_->sends().size();
  ASSERT_NO_FATAL_FAILURE(waitForIdlePasses(5));
  EXPECT_EQ(platform_->sends().size(), sent) << "nothing more while switched off";
  expectSendsArrivedAt(*game_);
  releaseButton(1);
}

TEST_F(ClickerOnDesktop, HeldLeftButtonGivesALoneReleaseThenTheTablesPairsAtThePointer) {
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  const ScreenPoint first = game_->centre();
  const ScreenPoint second = first + ScreenPoint{37, -21};
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(first));
  ASSERT_TRUE(game_->waitForSyntheticEvents(1 + 2 * 8));
  moveMouseTo(second);
  const std::size_t beforeMove = game_->syntheticEvents().size();
  ASSERT_TRUE(game_->waitForSyntheticEvents(beforeMove + 6));
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(*game_);

  const std::vector<ClickCall> sends = platform_->sends();
  ASSERT_EQ(sends.size() % 2, 1u) << "a lone release, then whole pairs";
  EXPECT_EQ(sends[0].message, MouseMessage::leftUp);
  for (std::size_t i = 1; i < sends.size(); ++i)
    EXPECT_EQ(sends[i].message, i % 2 ? MouseMessage::leftDown : MouseMessage::leftUp) << i;

  // Each message carries the pointer's position when it was sent.
  bool moved = false;
  for (const ClickCall& send : sends) {
    EXPECT_TRUE(send.at == (moved ? second : first) || send.at == second) << send.at.x;
    moved = moved || send.at == second;
  }
  EXPECT_EQ(sends.front().at, first);
  EXPECT_EQ(sends.back().at, second);

  // The press is answered after 30..79 ms, then come the table's rows, each
  // wait what its row allows. How closely the waits are kept is measured by
  // the benchmarks.
  const std::vector<ClickCall> calls = platform_->clickCalls();
  const auto lone = std::find_if(calls.begin(), calls.end(),
                                 [](const ClickCall& c) { return c.kind == ClickCallKind::send; });
  ASSERT_NE(lone, calls.begin());
  EXPECT_EQ(std::prev(lone)->kind, ClickCallKind::sleep);
  EXPECT_GE(std::prev(lone)->sleepMs, 30);
  EXPECT_LE(std::prev(lone)->sleepMs, 79);
  const std::vector<LoggedClick> clicks = regularClicks(calls);
  ASSERT_EQ(clicks.size(), sends.size() / 2);
  for (std::size_t k = 0; k < clicks.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k + 1));
    const ClickDelay& row = clickDelayTable[k + 1];
    EXPECT_TRUE(isRowOf(clicks[k].gapWaitMs, clicks[k].holdWaitMs, row))
        << clicks[k].gapWaitMs << "/" << clicks[k].holdWaitMs << " for " << row.gapMs << "/"
        << row.holdMs;
  }
}

TEST_F(ClickerOnDesktop, OnlyMinecraftDecidesWhetherAnotherWindowIsClicked) {
  const RecorderWindow other("Notepad", {760, 150, 400, 300});
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  activateWindow(other.handle());
  // Held while the click thread still had the game in front, the button would start a burst there.
  ASSERT_TRUE(waitUntil([&] { return state_.foregroundWindow == other.handle(); }));
  ASSERT_TRUE(waitUntil([&] { return state_.minecraftWindow == game_->handle(); }));
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(other.centre()));
  ASSERT_NO_FATAL_FAILURE(waitForIdlePasses(5));
  EXPECT_TRUE(platform_->sends().empty()) << "with Only Minecraft on";

  state_.onlyMinecraft = false;
  EXPECT_TRUE(other.waitForSyntheticEvents(3));
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(other);
  EXPECT_TRUE(game_->syntheticEvents().empty());
}

TEST_F(ClickerOnDesktop, OwnWindowGetsNoClicks) {
  state_.ownWindow = game_->handle();  // as the panel does with its own window
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
  ASSERT_TRUE(waitUntil([&] { return state_.foregroundWindow == game_->handle(); }));
  ASSERT_NO_FATAL_FAILURE(waitForIdlePasses(5));
  EXPECT_TRUE(platform_->sends().empty());

  state_.ownWindow = WindowHandle::none;
  EXPECT_TRUE(game_->waitForSyntheticEvents(3));
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(*game_);
}

TEST_F(ClickerOnDesktop, BlockhitFollowsTheHeldRightButton) {
  state_.blockhit = true;
  state_.blockhitChance = 100;
  ASSERT_TRUE(state_.holdRightClick.load());
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
  ASSERT_TRUE(game_->waitForSyntheticEvents(1 + 2 * 3));
  auto rightSends = [this] {
    std::vector<ClickCall> right;
    for (const ClickCall& send : platform_->sends())
      if (buttonOf(send.message) == 3) right.push_back(send);
    return right;
  };
  EXPECT_TRUE(rightSends().empty()) << "no blockhit while the right button is up";

  holdButton(3);
  ASSERT_TRUE(waitUntil([this] { return state_.rightButtonDown.load(); }));
  ASSERT_TRUE(waitUntil([&] { return rightSends().size() >= 5; }));
  releaseButton(3);
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(*game_);

  // First the lone release of the real press, then short right clicks.
  const std::vector<ClickCall> right = rightSends();
  EXPECT_EQ(right[0].message, MouseMessage::rightUp);
  for (std::size_t i = 1; i + 1 < right.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(right[i].message, MouseMessage::rightDown);
    EXPECT_EQ(right[i + 1].message, MouseMessage::rightUp);
    EXPECT_EQ(right[i + 1].at, right[i].at);
  }
  const std::vector<ClickCall> calls = platform_->clickCalls();
  for (std::size_t i = 1; i < calls.size(); ++i) {
    if (calls[i].kind != ClickCallKind::send || buttonOf(calls[i].message) != 3) continue;
    const bool lone = calls[i].atNs == right[0].atNs;
    // The wait before it: the lone release's draw, or the blockhit's for each
    // press (the release of a pair follows the press after another such wait).
    const WaitDraw draw = lone ? kBlockhitPendingReleaseWait : kBlockhitWait;
    ASSERT_EQ(calls[i - 1].kind, ClickCallKind::sleep);
    EXPECT_GE(calls[i - 1].sleepMs, draw.base);
    EXPECT_LT(calls[i - 1].sleepMs, draw.base + draw.spread);
  }
}

// Offsets per axis that a jitter of this strength can make.
std::set<int> jitterOffsets(int strength) {
  std::set<int> offsets;
  for (int a = 0; a < strength; ++a) offsets.insert(a <= strength / 2 ? -a : a);
  return offsets;
}

class JitterOnDesktop : public ClickerOnDesktop, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Strengths, JitterOnDesktop, ::testing::Values(1, 5, 20));

TEST_P(JitterOnDesktop, MovesThePointerBeforeEachPressWithinTheStrength) {
  const int strength = GetParam();
  state_.jitterSimulation = true;
  state_.jitterStrength = strength;
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
  ASSERT_TRUE(game_->waitForSyntheticEvents(1 + 2 * 12));
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(*game_);

  const std::set<int> allowed = jitterOffsets(strength);
  const std::vector<ClickCall> sends = platform_->sends();
  EXPECT_EQ(sends[0].at, game_->centre()) << "no jitter before the lone release";
  bool movedAtAll = false;
  for (std::size_t i = 1; i + 1 < sends.size(); i += 2) {
    SCOPED_TRACE(i);
    const ScreenPoint offset = sends[i].at - sends[i - 1].at;
    EXPECT_TRUE(allowed.contains(offset.x)) << offset.x;
    EXPECT_TRUE(allowed.contains(offset.y)) << offset.y;
    EXPECT_EQ(sends[i + 1].at, sends[i].at) << "the release goes where the press went";
    movedAtAll = movedAtAll || offset.x != 0 || offset.y != 0;
  }
  EXPECT_EQ(movedAtAll, strength > 1);
  // The real pointer is where the last press went, or one jitter step on when
  // the button was let go after a jitter but before its press.
  ScreenPoint pointer;
  ASSERT_TRUE(x11_->readCursor(pointer));
  const ScreenPoint lastStep = pointer - sends.back().at;
  EXPECT_TRUE(allowed.contains(lastStep.x) && allowed.contains(lastStep.y))
      << lastStep.x << "," << lastStep.y;
}

TEST_F(ClickerOnDesktop, InventoryPausesClickingAndResumesAtRowZero) {
  state_.workInInventory = false;
  state_.clickDelays = kTellingRows;
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
  ASSERT_TRUE(waitUntil([&] { return regularClicks(platform_->clickCalls()).size() >= 2; }));

  pressKey("e");
  ASSERT_TRUE(waitUntil([this] { return state_.inventoryOpen.load(); }));
  // Paused: the click thread re-tests every millisecond and sends nothing.
  ASSERT_TRUE(
      waitUntil([&] { return callsSince(0, ClickCallKind::sleep, kInventoryRetestMs) > 5; }));
  const std::size_t sentWhilePaused = platform_->sends().size();
  const std::size_t clicksBefore = regularClicks(platform_->clickCalls()).size();
  // A hundred more rounds of the paused loop, each of which would have sent.
  const int retests = callsSince(0, ClickCallKind::sleep, kInventoryRetestMs);
  ASSERT_TRUE(waitUntil(
      [&] { return callsSince(0, ClickCallKind::sleep, kInventoryRetestMs) >= retests + 100; }));
  EXPECT_EQ(platform_->sends().size(), sentWhilePaused);

  pressKey("e");
  ASSERT_TRUE(waitUntil([this] { return !state_.inventoryOpen.load(); }));
  ASSERT_TRUE(
      waitUntil([&] { return regularClicks(platform_->clickCalls()).size() >= clicksBefore + 2; }));
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(*game_);

  const std::vector<LoggedClick> clicks = regularClicks(platform_->clickCalls());
  for (std::size_t k = 0; k < clicksBefore; ++k)  // row 0 answered the press
    EXPECT_EQ(tellingRowOf(clicks[k]), static_cast<int>((k + 1) % kTellingRows.size())) << k;
  EXPECT_EQ(tellingRowOf(clicks[clicksBefore]), 0);
  EXPECT_EQ(tellingRowOf(clicks[clicksBefore + 1]), 1);
}

class ClickerWithSound : public ClickerOnDesktop {
 protected:
  DesktopOptions desktopOptions() const override { return {.sound = true}; }
};

TEST_F(ClickerWithSound, ClickSoundPlaysWhileTheButtonIsHeld) {
  state_.playSound = true;
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  ASSERT_TRUE(waitUntil([&] { return state_.minecraftWindow == game_->handle(); }));
  ASSERT_TRUE(waitUntil([&] { return state_.foregroundWindow == game_->handle(); }));
  EXPECT_EQ(clickSoundStreams(), 0);

  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
    EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 1; }));
    const std::size_t received = game_->syntheticEvents().size();
    EXPECT_TRUE(game_->waitForSyntheticEvents(received + 3));
    ASSERT_NO_FATAL_FAILURE(releaseLeft());
    EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 0; }));
  }
}

// Alt+Tab during a hold: the burst ends at its next row and the sound stops;
// back in front with the button still held, the game is clicked again.
TEST_F(ClickerWithSound, LeavingTheGameEndsTheBurstAndComingBackStartsANewOne) {
  const RecorderWindow other("Notepad", {760, 150, 400, 300});
  state_.playSound = true;
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  // The newer window took the focus when it appeared; the burst must begin over the game.
  activateWindow(game_->handle());
  ASSERT_TRUE(waitUntil([&] { return state_.foregroundWindow == game_->handle(); }));
  ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
  ASSERT_TRUE(game_->waitForSyntheticEvents(3));
  EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 1; }));

  const std::size_t callsAtSwitch = platform_->clickCalls().size();
  activateWindow(other.handle());
  ASSERT_TRUE(waitUntil([&] { return callsSince(callsAtSwitch, ClickCallKind::stopSound) > 0; }));
  EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 0; }));
  const std::size_t sentBeforeReturn = platform_->sends().size();
  ASSERT_NO_FATAL_FAILURE(waitForIdlePasses(3));
  EXPECT_EQ(platform_->sends().size(), sentBeforeReturn) << "nothing is clicked while away";

  // A new burst: the press was answered before, so no lone release.
  activateWindow(game_->handle());
  ASSERT_TRUE(waitUntil([&] { return platform_->sends().size() >= sentBeforeReturn + 4; }));
  EXPECT_EQ(platform_->sends()[sentBeforeReturn].message, MouseMessage::leftDown);
  ASSERT_NO_FATAL_FAILURE(releaseLeft());
  expectSendsArrivedAt(*game_);
  EXPECT_TRUE(other.syntheticEvents().empty());
}

TEST_F(ClickerOnDesktop, WithoutASoundServerClickingGoesOnAndSaysSoOnce) {
  setenv("PULSE_SERVER", "unix:/nonexistent/norvex-test/native", 1);
  ::testing::internal::CaptureStderr();
  state_.playSound = true;
  ASSERT_NO_FATAL_FAILURE(startClicker());
  ASSERT_NO_FATAL_FAILURE(openGate());
  ASSERT_NO_FATAL_FAILURE(switchClicker(true));
  ASSERT_TRUE(waitUntil([&] { return state_.foregroundWindow == game_->handle(); }));
  for (int press = 0; press < 2; ++press) {
    ASSERT_NO_FATAL_FAILURE(holdLeftAt(game_->centre()));
    const std::size_t received = game_->syntheticEvents().size();
    EXPECT_TRUE(game_->waitForSyntheticEvents(received + 5)) << press;
    ASSERT_NO_FATAL_FAILURE(releaseLeft());
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::size_t soundLines = 0;
  for (std::size_t at = errors.find("click sound"); at != std::string::npos;
       at = errors.find("click sound", at + 1))
    ++soundLines;
  EXPECT_EQ(soundLines, 1u) << errors;
}

}  // namespace
}  // namespace norvex::test
