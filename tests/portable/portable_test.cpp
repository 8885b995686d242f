// The portable program, installed in a minimal chroot (libc, the X client
// libraries, libGL and Mesa; no GLFW, GLEW, Dear ImGui, FreeType, fonts) and
// started on this host's test desktop: the behaviours every desktop shares
// (tests/behaviours/), and here its panel drawn as the Debian build draws it,
// the click sound: playing where the sound library is installed, one warning
// and silence where it is not, and the StatusNotifierItem tray, through the
// chroot's own libsystemd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/behaviours/desktop_behaviours.h"
#include "tests/behaviours/openbox_desktop.h"
#include "tests/support/artifacts.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/recorder_window.h"
#include "tests/support/screenshot.h"
#include "tests/support/status_notifier.h"
#include "tests/support/test_desktop.h"
#include "tests/support/text_file.h"

namespace norvex::test {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Set by scripts/portable-tests.sh: the starter of the installed program and
// whether the chroot holds the sound library.
const std::string kPortableProgram = environment("NORVEX_PORTABLE_PROGRAM");
const bool kSoundLibraryInstalled = environment("NORVEX_PORTABLE_SOUND") == "1";

// Differences in a channel this small are the renderers' rounding, not text.
bool sameColour(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
}

int differingPixels(const Screenshot& a, const Rect& inA, const Screenshot& b, const Rect& inB) {
  int differing = 0;
  for (int y = 0; y < inA.height; ++y)
    for (int x = 0; x < inA.width; ++x)
      if (!sameColour(a.at(inA.x + x, inA.y + y), b.at(inB.x + x, inB.y + y))) ++differing;
  return differing;
}

// Run without the program, the layer would pass having tested nothing.
const char* const kNoProgram =
    "NORVEX_PORTABLE_PROGRAM is not set (scripts/portable-tests.sh sets it)";

INSTANTIATE_TEST_SUITE_P(Portable, DesktopBehaviours,
                         ::testing::Values(DesktopUnderTest{
                             "openbox",
                             [] {
                               if (kPortableProgram.empty()) throw std::runtime_error(kNoProgram);
                               return std::make_unique<OpenboxDesktop>(kPortableProgram,
                                                                       NORVEX_PORTABLE_ARTIFACTS);
                             }}),
                         desktopName);

class PortableProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(kPortableProgram.empty()) << kNoProgram;
    artifacts_ = freshArtifactsFolder(NORVEX_PORTABLE_ARTIFACTS);
    // A sound server in both cases: without the library, the server is not what is missing.
    desktop_ = std::make_unique<TestDesktop>(DesktopOptions{.sound = true,
                                                            .width = kPanelScreenWidth,
                                                            .height = kPanelScreenHeight,
                                                            .logDir = artifacts_});
    desktop_->useInThisProcess();
  }

  void TearDown() override {
    norvex_.reset();
    desktop_.reset();
  }

  void start(const std::string& program, const std::string& name) {
    logPath_ = artifacts_ + "/" + name + ".log";
    norvex_ = std::make_unique<ChildProcess>(std::vector<std::string>{program},
                                             ProcessOptions{.logPath = logPath_});
  }

  // What the program said, kept in its log.
  std::string said() const { return readTextFile(logPath_); }

  std::optional<ShownPanel> openPanel() {
    std::string whyNot;
    auto panel = openPanelWithInsert(norvex_->pid(), kPatience, whyNot);
    if (!panel) ADD_FAILURE() << whyNot << "\n" << failureText();
    return panel;
  }

  // The panel, drawn, with the pointer away from it so that nothing is hovered.
  std::optional<Screenshot> panelPicture(const ShownPanel& panel, const std::string& name) {
    moveMouseTo({0, 0});
    return waitForScreenshot([&](const Screenshot& shot) { return panelDrawn(shot, panel.rect); },
                             artifacts_ + "/" + name + ".png");
  }

  void closeAndExpectCode0(const ShownPanel& panel) {
    click(centreOf(placedIn(kCloseButton, panel.rect)));
    EXPECT_EQ(norvex_->waitForExit(20s), std::optional<int>(0)) << failureText();
  }

  std::string failureText() const { return "norvex said:\n" + said(); }

  std::string artifacts_;
  std::string logPath_;
  std::unique_ptr<TestDesktop> desktop_;
  std::unique_ptr<ChildProcess> norvex_;
};

TEST_F(PortableProgram, DrawsThePanelAsTheDebianBuildDoes) {
  start(NORVEX_DEBIAN_BUILD, "debian-build");
  const auto reference = openPanel();
  ASSERT_TRUE(reference) << "the Debian build showed no panel";
  const auto expected = panelPicture(*reference, "debian-build");
  ASSERT_TRUE(expected) << "the Debian build's panel was not drawn";
  closeAndExpectCode0(*reference);

  start(kPortableProgram, "portable");
  const auto panel = openPanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->rect.width, reference->rect.width);
  EXPECT_EQ(panel->rect.height, reference->rect.height);
  const auto actual = panelPicture(*panel, "portable");
  ASSERT_TRUE(actual) << "the portable program's panel was not drawn";
  // The same font, rasteriser and layout: the text falls on the same pixels.
  const int differing = differingPixels(*expected, reference->rect, *actual, panel->rect);
  EXPECT_LE(differing, panel->rect.width * panel->rect.height / 200)
      << "the panels differ in " << differing << " pixels; see " << artifacts_;
  EXPECT_GT(actual->count(placedIn(kTitleText, panel->rect), isBright), 50)
      << "no title text drawn";
  closeAndExpectCode0(*panel);
}

TEST_F(PortableProgram, ClickSoundPlaysWhereItsLibraryIsAndIsMissedOnceWhereNot) {
  const RecorderWindow game("Minecraft 1.7.10", Rect{20, 60, 500, 300});
  start(kPortableProgram, "portable");
  const auto panel = openPanel();
  ASSERT_TRUE(panel);

  click(centreOf(placedIn(kPlaySoundBox, panel->rect)));
  const Rect status = placedIn(kStatusText, panel->rect);
  ASSERT_TRUE(waitForScreenshot(
      [&](const Screenshot& s) {
        return s.count(placedIn(kPlaySoundBox, panel->rect), isTick) > 10;
      },
      artifacts_ + "/sound-ticked.png"))
      << "the Play Sound box did not tick";
  pressKey("g");
  ASSERT_TRUE(waitForScreenshot([&](const Screenshot& s) { return s.count(status, isGreen) > 20; },
                                artifacts_ + "/on.png"))
      << "the clicker did not switch on";

  activateWindow(game.handle());
  const ScreenPoint over = game.centre();
  moveMouseTo(over);
  ASSERT_TRUE(game.waitForQuiet());
  const std::size_t before = game.syntheticEvents().size();
  holdButton(1);
  const bool clicked = game.waitForSyntheticEvents(before + 6);
  const bool sounded = kSoundLibraryInstalled && waitUntil([] { return clickSoundStreams() == 1; });
  releaseButton(1);
  ASSERT_TRUE(clicked) << "no clicks reached the game while the left button was held\n"
                       << failureText();

  if (kSoundLibraryInstalled) {
    EXPECT_TRUE(sounded) << "no click sound while the button was held\n" << failureText();
    EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 0; })) << "the sound went on";
  } else {
    EXPECT_EQ(clickSoundStreams(), 0);
    const auto warnings = [&] {
      const std::string text = said();
      int count = 0;
      for (auto at = text.find("cannot play the click sound"); at != std::string::npos;
           at = text.find("cannot play the click sound", at + 1))
        ++count;
      return count;
    };
    EXPECT_TRUE(waitUntil([&] { return warnings() > 0; })) << failureText();
    EXPECT_EQ(warnings(), 1) << failureText();
  }
  EXPECT_FALSE(norvex_->waitForExit(0ms)) << failureText();
}

// The installed program finds the session bus's library at run time, as the
// Debian build links it: its minimise hides the panel in the tray's item, whose
// click brings it back and whose menu's "Exit" ends it with code 0.
TEST_F(PortableProgram, HidesInTheStatusNotifierItemTrayAndExitsThroughItsMenu) {
  StandInWatcher watcher(desktop_->busAddress());
  StatusNotifierClient client(desktop_->busAddress());
  start(kPortableProgram, "portable-tray");
  const auto panel = openPanel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(waitUntil([&] { return watcher.hostAnswersTaken() > 0; }))
      << "it never asked the watcher whether a host is there, or never took the answer\n"
      << failureText();
  click(centreOf(placedIn(kMinimizeButton, panel->rect)));
  ASSERT_TRUE(waitUntil([&] { return watcher.items().size() == 1; })) << "no item registered\n"
                                                                      << failureText();
  const std::string item = watcher.items().front();
  EXPECT_TRUE(waitUntil([&] { return !isViewable(panel->window); })) << failureText();

  std::string why;
  const auto view = client.readItem(item, why);
  ASSERT_TRUE(view) << why;
  EXPECT_EQ(view->title, "Norvex");
  EXPECT_FALSE(view->icons.empty());
  ASSERT_TRUE(client.activate(item, why)) << why;
  EXPECT_TRUE(waitUntil([&] { return isViewable(panel->window); }))
      << "the item's click did not bring the panel back\n"
      << failureText();

  click(centreOf(placedIn(kMinimizeButton, panel->rect)));
  ASSERT_TRUE(waitUntil([&] { return watcher.items().size() == 1; })) << failureText();
  const auto entries = client.menuEntries(watcher.items().front(), view->menu, why);
  ASSERT_TRUE(entries && entries->size() == 1) << why;
  ASSERT_TRUE(client.clickMenuEntry(watcher.items().front(), view->menu, entries->front().id, why))
      << why;
  EXPECT_EQ(norvex_->waitForExit(20s), std::optional<int>(0)) << failureText();
}

}  // namespace
}  // namespace norvex::test
