#include <atomic>

#include "engine/state/target_policy.h"
#include "engine_fixture.h"
#include "platform/key_codes.h"

namespace norvex::test {
namespace {

// --- Keyboard hook procedure ---

constexpr std::uint32_t kScanG = 0x22;
constexpr std::uint32_t kScanE = 0x12;
constexpr std::uint32_t kScanEscape = 0x01;
constexpr std::uint32_t kScanInsert = 0x52;  // also keypad 0
constexpr std::uint32_t kScanA = 0x1E;

KeyEvent down(std::uint32_t vk, std::uint32_t scan) {
  return {true, false, vk, scan};
}
KeyEvent up(std::uint32_t vk, std::uint32_t scan) {
  return {false, false, vk, scan};
}
KeyEvent systemDown(std::uint32_t vk, std::uint32_t scan) {
  return {true, true, vk, scan};
}

struct Flags {
  bool insertPressed = false;
  bool clickerEnabled = false;
  bool inventoryOpen = false;
  bool capturing = false;
  std::uint32_t toggleScan = kScanG;
  friend bool operator==(const Flags&, const Flags&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "{insert " << f.insertPressed << " on " << f.clickerEnabled << " inv "
              << f.inventoryOpen << " capturing " << f.capturing << " toggle " << f.toggleScan
              << "}";
  }
};

struct HookCase {
  const char* name;
  Flags before;
  std::vector<KeyEvent> events;
  Flags after;
};

class HookProcedureTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookProcedureTest, KeyDownsSetTheirFlags) {
  const HookCase& c = GetParam();
  ClickerState state;
  state.insertPressed = c.before.insertPressed;
  state.clickerEnabled = c.before.clickerEnabled;
  state.inventoryOpen = c.before.inventoryOpen;
  state.capturingToggleKey = c.before.capturing;
  state.toggleKeyScanCode = c.before.toggleScan;
  for (const KeyEvent& event : c.events) handleKeyEvent(state, event);
  const Flags after{state.insertPressed, state.clickerEnabled, state.inventoryOpen,
                    state.capturingToggleKey, state.toggleKeyScanCode};
  EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookProcedureTest,
    ::testing::Values(
        HookCase{"insertOpensGate", {}, {down(kVkInsert, kScanInsert)}, {.insertPressed = true}},
        HookCase{"otherKeyLeavesGateShut", {}, {down('A', kScanA)}, {}},
        HookCase{
            "gateStaysOpen", {.insertPressed = true}, {down('A', kScanA)}, {.insertPressed = true}},
        HookCase{"insertAsToggleFlipsOnTheGateKeyDown",
                 {.toggleScan = kScanInsert},
                 {down(kVkInsert, kScanInsert)},
                 {.insertPressed = true, .clickerEnabled = true, .toggleScan = kScanInsert}},
        HookCase{"toggleFlipsEachKeyDownIncludingRepeats",
                 {},
                 {down('G', kScanG), down('G', kScanG), down('G', kScanG)},
                 {.clickerEnabled = true}},
        HookCase{"toggleMatchesScanCodeNotVirtualKey",
                 {},
                 {down(0x99, kScanG)},
                 {.clickerEnabled = true}},
        HookCase{"keyUpsChangeNothing",
                 {},
                 {up(kVkInsert, kScanInsert), up('G', kScanG), up(kVkE, kScanE)},
                 {}},
        HookCase{
            "systemKeysChangeNothing",
            {},
            {systemDown(kVkInsert, kScanInsert), systemDown('G', kScanG), systemDown(kVkE, kScanE)},
            {}},
        HookCase{"eFlipsInventory", {}, {down(kVkE, kScanE)}, {.inventoryOpen = true}},
        HookCase{"eTwiceClosesIt", {}, {down(kVkE, kScanE), down(kVkE, kScanE)}, {}},
        HookCase{"escapeAlwaysCloses",
                 {.inventoryOpen = true},
                 {down(kVkEscape, kScanEscape), down(kVkEscape, kScanEscape)},
                 {}},
        HookCase{"captureTakesNextKeyWithoutOtherEffect",
                 {.inventoryOpen = true, .capturing = true},
                 {down(kVkEscape, kScanEscape)},
                 {.inventoryOpen = true, .toggleScan = kScanEscape}},
        HookCase{"captureOfInsertStillOpensGate",
                 {.capturing = true},
                 {down(kVkInsert, kScanInsert)},
                 {.insertPressed = true, .toggleScan = kScanInsert}},
        HookCase{"capturedEToggleNoLongerTouchesInventory",
                 {.capturing = true},
                 {down(kVkE, kScanE), down(kVkE, kScanE)},
                 {.clickerEnabled = true, .toggleScan = kScanE}},
        HookCase{"capturedEscapeToggleNoLongerClosesInventory",
                 {.inventoryOpen = true, .toggleScan = kScanEscape},
                 {down(kVkEscape, kScanEscape)},
                 {.clickerEnabled = true, .inventoryOpen = true, .toggleScan = kScanEscape}}),
    [](const auto& info) { return std::string(info.param.name); });

// A panel behind the game draws only when woken: each key-down that changes
// what it shows wakes it once, and no other key does.
TEST_F(EngineTest, KeysThatChangeThePanelsPictureWakeIt) {
  state.clickerEnabled = false;
  state.insertPressed = true;
  std::atomic<int> wakes{0};
  sim.setPanelWaker([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
  startHookThread();
  std::int64_t atMs = 0;
  const auto wakesFor = [&](const KeyEvent& event) {
    const int before = wakes.load(std::memory_order_relaxed);
    sim.keyAt(atMs += 10, event);
    sim.runUntil(atMs + 5);
    return wakes.load(std::memory_order_relaxed) - before;
  };
  EXPECT_EQ(wakesFor(down(0x47, kScanG)), 1) << "the toggle key switched it on";
  EXPECT_EQ(wakesFor(down(0x47, kScanG)), 1) << "an auto-repeat switched it off";
  EXPECT_EQ(wakesFor(up(0x47, kScanG)), 0);
  EXPECT_EQ(wakesFor(down(0x41, kScanA)), 0);
  EXPECT_EQ(wakesFor(down(kVkE, kScanE)), 0) << "the inventory is not on the panel";
  state.capturingToggleKey = true;
  EXPECT_EQ(wakesFor(down(0x41, kScanA)), 1) << "the captured key's name";
  EXPECT_EQ(wakesFor(systemDown(0x41, kScanA)), 0);
  EXPECT_EQ(state.toggleKeyScanCode.load(), kScanA);
  sim.setPanelWaker({});
}

// Windows drops a hook that once answers late, without a word: once the
// backend says so, the hook goes in again and keys are seen again.
TEST_F(EngineTest, AKeyboardHookTheSystemDroppedIsInstalledAgain) {
  state.clickerEnabled = false;
  startHookThread();
  sim.keyAt(10, down(0x47, kScanG));
  sim.loseKeyboardHookAt(20, 30);
  sim.keyAt(25, down(0x47, kScanG));  // reaches nobody
  sim.keyAt(40, down(0x47, kScanG));
  sim.runUntil(50);
  EXPECT_EQ(sim.keyboardHookInstalls(), 2);
  EXPECT_FALSE(state.clickerEnabled);  // on at 10, off at 40
  EXPECT_FALSE(state.keyboardHookFailed);
}

// --- Poll cycle ---

struct PollCase {
  const char* name;
  bool playSound;
  bool clickerEnabled;
  bool onlyMinecraft;
  WindowHandle foreground;  // as the click thread last stored it
  bool soundStarts;
  WindowHandle own = kOwnWindow;
};

class PollCycleTest : public EngineTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollCycleTest, LeftEdgesStartAndStopTheSoundOnlyWhenItIsWanted) {
  const PollCase& c = GetParam();
  state.playSound = c.playSound;
  state.clickerEnabled = c.clickerEnabled;
  state.onlyMinecraft = c.onlyMinecraft;
  state.foregroundWindow = c.foreground;
  state.minecraftWindow = kGameWindow;
  state.ownWindow = c.own;
  // Every edge seen, as over a backend that announces them; resting is below.
  sim.announceButtonChanges();
  startPollThread();
  sim.buttonAt(10, MouseButton::left, true);
  sim.at(11, [this] {
    EXPECT_TRUE(state.leftButtonDown);
    EXPECT_TRUE(state.leftPressPending);
    EXPECT_FALSE(state.leftReleased);
  });
  sim.buttonAt(20, MouseButton::left, false);
  sim.runUntil(30);

  EXPECT_FALSE(state.leftPressPending);
  EXPECT_TRUE(state.leftReleased);
  const std::vector<std::int64_t> starts = callTimes(sim::CallKind::startClickSound);
  const std::vector<std::int64_t> stops = callTimes(sim::CallKind::stopClickSound);
  EXPECT_EQ(starts, c.soundStarts ? std::vector<std::int64_t>{10} : std::vector<std::int64_t>{});
  EXPECT_EQ(stops, c.soundStarts ? std::vector<std::int64_t>{20} : std::vector<std::int64_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollCycleTest,
    ::testing::Values(PollCase{"allOn", true, true, true, kGameWindow, true},
                      PollCase{"soundOff", false, true, true, kGameWindow, false},
                      PollCase{"clickerOff", true, false, true, kGameWindow, false},
                      PollCase{"otherWindowWithOnlyMinecraft", true, true, true, kOtherWindow,
                               false},
                      PollCase{"otherWindowWithoutIt", true, true, false, kOtherWindow, true},
                      PollCase{"ownWindow", true, true, false, kOwnWindow, false},
                      PollCase{"beforeFirstPassAndFrame", true, true, false, WindowHandle::none,
                               false, WindowHandle::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, SoundStartedByAPressStopsAtItsReleaseEvenIfTheForegroundChanged) {
  state.playSound = true;
  state.foregroundWindow = kGameWindow;
  state.minecraftWindow = kGameWindow;
  startPollThread();
  sim.buttonAt(10, MouseButton::left, true);
  sim.at(15, [this] { state.foregroundWindow = kOtherWindow; });
  sim.buttonAt(20, MouseButton::left, false);
  sim.runUntil(30);

  EXPECT_EQ(callTimes(sim::CallKind::startClickSound), std::vector<std::int64_t>{10});
  EXPECT_EQ(callTimes(sim::CallKind::stopClickSound), std::vector<std::int64_t>{20});
}

// "Play Sound" on, the clicker off, the game in front as the click thread saw it.
void switchedOffOverTheGameWithSound(ClickerState& state) {
  state.playSound = true;
  state.clickerEnabled = false;
  state.foregroundWindow = kGameWindow;
  state.minecraftWindow = kGameWindow;
}

// Over a backend that can only sample, every sample is a wake-up: the poll
// thread samples while an edge can matter and otherwise waits to be rung,
// and a press it finds on waking starts no sound.
TEST_F(EngineTest, SamplingRestsWhileNoEdgeCanMatterAndAToggleWakesIt) {
  switchedOffOverTheGameWithSound(state);
  startHookThread();
  startPollThread();
  sim.buttonAt(10, MouseButton::left, true);
  sim.buttonAt(20, MouseButton::left, false);
  sim.buttonAt(30, MouseButton::left, true);
  sim.keyAt(100, down(0x47, kScanG));  // the clicker goes on
  sim.buttonAt(150, MouseButton::left, false);
  sim.keyAt(200, down(0x47, kScanG));  // and off
  sim.runUntil(1000);

  std::vector<std::int64_t> samples;
  for (const sim::SimCall& call : sim.calls(sim::CallKind::sleep))
    if (call.thread == "InputPollThread") samples.push_back(call.atMs);
  // Nothing before the toggle; each millisecond from it until the clicker goes
  // off again; nothing after.
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front(), 100);
  EXPECT_LE(samples.back(), 201);
  EXPECT_GE(samples.size(), 99u);
  EXPECT_TRUE(sim.calls(sim::CallKind::startClickSound).empty());
  EXPECT_FALSE(state.leftButtonDown);
  EXPECT_TRUE(state.leftReleased);
}

TEST_F(EngineTest, SwitchingTheClickerOnWhileHeldStartsNoSound) {
  switchedOffOverTheGameWithSound(state);
  startPollThread();
  sim.buttonAt(10, MouseButton::left, true);
  sim.at(15, [this] { state.clickerEnabled = true; });
  sim.runUntil(30);
  EXPECT_TRUE(sim.calls(sim::CallKind::startClickSound).empty());
}

// The click thread's answer clears only the pending flag. With a watch that
// wakes the poll thread only at button changes, an answer that lands after
// the release must still leave the next press its edge.
TEST_F(EngineTest, AnsweredPressIsNotTakenAgainAndALateAnswerLeavesTheNextPressItsEdge) {
  sim.announceButtonChanges();
  startPollThread();
  sim.buttonAt(10, MouseButton::left, true);
  sim.at(12, [this] { state.leftPressPending = false; });  // the click thread answers
  sim.at(14, [this] { EXPECT_FALSE(state.leftPressPending); });
  sim.buttonAt(20, MouseButton::left, false);
  sim.at(22, [this] { state.leftPressPending = false; });  // an answer after the release
  sim.buttonAt(30, MouseButton::left, true);
  sim.at(31, [this] {
    EXPECT_TRUE(state.leftPressPending) << "the second press was not taken";
    EXPECT_FALSE(state.leftReleased);
  });
  sim.runUntil(35);
}

TEST_F(EngineTest, ButtonsAreTrackedIndependentlyAndTheRightNeverTouchesTheSound) {
  state.playSound = true;
  state.onlyMinecraft = false;
  state.foregroundWindow = kGameWindow;
  startPollThread();
  sim.buttonAt(10, MouseButton::right, true);
  sim.at(11, [this] {
    EXPECT_TRUE(state.rightButtonDown);
    EXPECT_TRUE(state.rightPressPending);
    EXPECT_FALSE(state.rightReleased);
    EXPECT_FALSE(state.leftPressPending);
  });
  sim.buttonAt(20, MouseButton::right, false);
  sim.runUntil(30);
  EXPECT_FALSE(state.rightPressPending);
  EXPECT_TRUE(state.rightReleased);
  EXPECT_TRUE(sim.calls(sim::CallKind::startClickSound).empty());
}

// --- Window lookup ---

struct LookupCase {
  const char* name;
  std::vector<sim::SimWindow> windows;
  std::string titlePart;
  WindowMatch expected;
};

class WindowLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(WindowLookupTest, FindsTheFirstWindowWhoseTitleHoldsTheText) {
  const LookupCase& c = GetParam();
  sim::SimPlatform sim;
  sim.setWindows(c.windows);
  const WindowMatch match = findWindowByTitle(sim, c.titlePart);
  EXPECT_EQ(match.window, c.expected.window);
  EXPECT_EQ(match.processId, c.expected.processId);
}

const std::string kLongTitle = std::string(250, 'x') + "Minecraft 1.7";  // match ends past byte 255

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowLookupTest,
    ::testing::Values(
        LookupCase{"firstOfSeveralWins",
                   {{WindowHandle{1}, 5, "Lunar Client"},
                    {WindowHandle{2}, 6, "Minecraft 1.7.10"},
                    {WindowHandle{3}, 7, "Minecraft 1.7.2"}},
                   "Minecraft 1.7",
                   {6, WindowHandle{2}}},
        LookupCase{"textInsideTitle",
                   {{WindowHandle{4}, 9, "[x] Minecraft 1.7.10 - server"}},
                   "Minecraft 1.7",
                   {9, WindowHandle{4}}},
        LookupCase{"caseMatters", {{WindowHandle{4}, 9, "minecraft 1.7.10"}}, "Minecraft 1.7", {}},
        LookupCase{
            "beyondByte255NotFound", {{WindowHandle{4}, 9, kLongTitle}}, "Minecraft 1.7", {}},
        LookupCase{"withinByte255Found",
                   {{WindowHandle{4}, 9, kLongTitle.substr(8)}},
                   "Minecraft 1.7",
                   {9, WindowHandle{4}}},
        LookupCase{"noMatchIsZero", {{WindowHandle{4}, 9, "Notes"}}, "Lunar Client", {}},
        LookupCase{"emptyTextMatchesFirst",
                   {{WindowHandle{4}, 9, ""}, {WindowHandle{5}, 10, "Notes"}},
                   "",
                   {9, WindowHandle{4}}},
        LookupCase{"bytesNotCharacters",
                   {{WindowHandle{4}, 9, std::string("Mine\0craft 1.7", 14)},
                    {WindowHandle{5}, 10, "Minecraft 1.7 \xc3\xa4"}},
                   "Minecraft 1.7",
                   {10, WindowHandle{5}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex::test
