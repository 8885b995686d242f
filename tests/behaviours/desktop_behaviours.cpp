// The behaviours every desktop shares, run through that desktop's driver (see
// desktop_behaviours.h); each layer instantiates them with its own.
#include "tests/behaviours/desktop_behaviours.h"

#include "tests/support/desktop_tools.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait.h"

namespace norvex::test {

// Each test gets its own freshly started desktop from the parameter; the assertion ends the test
// here, before any body runs, when start gives nothing.
void DesktopBehaviours::SetUp() {
  driver_ = GetParam().start();
  ASSERT_TRUE(driver_) << GetParam().name << " did not start";
}

void DesktopBehaviours::TearDown() {
  // The screenshot is taken before driver_ is reset, since the artifacts folder is asked of the
  // driver and the desktop goes with it.
  if (HasFailure() && driver_) {
    if (const auto shot = Screenshot::take()) shot->save(driver_->artifacts() + "/at-failure.png");
  }
  // Ends the program and its desktop now, so the next test starts from nothing.
  driver_.reset();
}

std::optional<Screenshot> DesktopBehaviours::waitForPicture(
    const std::string& name, const std::function<bool(const Screenshot&)>& ok) {
  // The picture goes to the artifacts folder as name.png, e.g. off.png for the first check of the
  // toggle test.
  return waitForScreenshot(ok, driver_->artifacts() + "/" + name + ".png");
}

namespace {

// A window of norvex's, hidden ones included.
bool anyProgramWindow() {
  return !findWindows("^Norvex$", false).empty();
}

// A window of norvex's on the screen; its panel is made hidden at its start.
bool anyProgramWindowShown() {
  return !findWindows("^Norvex$", true).empty();
}

TEST_P(DesktopBehaviours, HiddenUntilInsertThenThePanelShows) {
  DesktopDriver& desktop = *driver_;
  // Waited for first, so the absence watched for below is that of a program already listening to
  // keys, not of one still starting.
  ASSERT_TRUE(desktop.keysReachTheProgram()) << desktop.failureText();
  // A negative can only be watched for a while: two seconds without a window.
  EXPECT_FALSE(waitUntil(anyProgramWindowShown, 2s)) << "a window shown before Insert";
  // Still running, so the missing window is not down to a crash.
  ASSERT_TRUE(desktop.running()) << desktop.failureText();

  const auto panel = desktop.openPanelWithInsert();
  ASSERT_TRUE(panel) << "no panel after Insert\n" << desktop.failureText();
  EXPECT_EQ(panel->rect.width, kPanelWidth);
  EXPECT_EQ(panel->rect.height, kPanelHeight);
}

TEST_P(DesktopBehaviours, ToggleKeyTurnsTheClickerOnAndOff) {
  DesktopDriver& desktop = *driver_;
  const auto panel = desktop.openPanelWithInsert();
  ASSERT_TRUE(panel) << desktop.failureText();
  const Rect status = placedIn(kStatusText, panel->rect);
  // Off reads as more than 20 light-grey pixels in the status text's area with not one green
  // pixel; on is the reverse.
  ASSERT_TRUE(waitForPicture("off", [&](const Screenshot& s) {
    return s.count(status, isLightGrey) > 20 && s.count(status, isGreen) == 0;
  })) << "no grey \"Off\" in the panel";

  ASSERT_TRUE(desktop.pressToggleKey());
  EXPECT_TRUE(waitForPicture("on", [&](const Screenshot& s) {
    return s.count(status, isGreen) > 20 && s.count(status, isLightGrey) == 0;
  })) << "the status did not turn green";

  // A second press must bring back the first state, not leave the clicker on.
  ASSERT_TRUE(desktop.pressToggleKey());
  EXPECT_TRUE(waitForPicture("off-again", [&](const Screenshot& s) {
    return s.count(status, isGreen) == 0 && s.count(status, isLightGrey) > 20;
  })) << "the status did not turn grey again";
}

TEST_P(DesktopBehaviours, HeldLeftButtonClicksTheGameAndReleaseStopsThem) {
  DesktopDriver& desktop = *driver_;
  const auto panel = desktop.openPanelWithInsert();
  ASSERT_TRUE(panel) << desktop.failureText();
  const Rect status = placedIn(kStatusText, panel->rect);
  ASSERT_TRUE(desktop.pressToggleKey());
  // Only green is asked for here; the grey checks belong to the toggle test.
  ASSERT_TRUE(waitForPicture("on", [&](const Screenshot& s) {
    return s.count(status, isGreen) > 20;
  })) << "the clicker did not switch on";

  const auto over = desktop.pointAtGame(*panel);
  ASSERT_TRUE(over) << "the game could not be pointed at\n" << desktop.failureText();
  const auto clicks = [&] { return desktop.gameClicks().size(); };
  // Giving the game the focus may have taken a click, and that a burst.
  ASSERT_TRUE(waitUntilSteady(clicks)) << "clicks went on before the hold";
  const std::size_t before = clicks();
  holdButton(1);
  // Six new events are asked for. The button is released right after, whether or not they came, so
  // a failed hold does not leave it down.
  const bool clicked = waitUntil([&] { return clicks() >= before + 6; });
  releaseButton(1);
  ASSERT_TRUE(clicked) << "no clicks reached the game while the left button was held\n"
                       << desktop.failureText();

  // The events the release lets finish must settle before afterRelease is taken.
  ASSERT_TRUE(waitUntilSteady(clicks)) << "the clicks went on after the release";
  const std::size_t afterRelease = clicks();
  // A negative can only be watched for a while: a second without a click.
  EXPECT_FALSE(waitUntil([&] { return clicks() > afterRelease; }, 1s));
  const std::vector<GameClick> received = desktop.gameClicks();
  // Every event since before, presses and releases alike, must be of the left button and land
  // where pointAtGame put the pointer.
  for (std::size_t i = before; i < received.size(); ++i) {
    EXPECT_EQ(received[i].button, 1u) << "event " << i;
    EXPECT_EQ(received[i].onScreen, *over)
        << "event " << i << " at " << received[i].onScreen.x << "," << received[i].onScreen.y
        << ", the pointer at " << over->x << "," << over->y;
  }
  EXPECT_TRUE(desktop.running()) << desktop.failureText();
}

TEST_P(DesktopBehaviours, CloseButtonEndsTheProgramWithCode0) {
  DesktopDriver& desktop = *driver_;
  const auto panel = desktop.openPanelWithInsert();
  ASSERT_TRUE(panel) << desktop.failureText();
  ASSERT_TRUE(desktop.clickCloseButton(*panel)) << desktop.failureText();
  // Compared with an optional, so a program that never ended (nullopt) fails apart from one that
  // ended with another code.
  EXPECT_EQ(desktop.waitForExit(), std::optional<int>(0)) << desktop.failureText();
  // Searches hidden windows too, so a window merely unmapped at exit still counts.
  EXPECT_FALSE(anyProgramWindow()) << "a window outlived the program";
}

// Minimised once: Wine 10 gives a window that has been hidden and shown
// again no more mouse buttons (Wine 8 does, as Windows does).
TEST_P(DesktopBehaviours, MinimiseGoesIntoTheTrayAndItsClickBringsThePanelBackInPlaceAndInFront) {
  DesktopDriver& desktop = *driver_;
  const auto panel = desktop.openPanelWithInsert();
  ASSERT_TRUE(panel) << desktop.failureText();
  // The place before minimising, for the check that the panel comes back where it was.
  const auto before = desktop.panelPlace(*panel);
  ASSERT_TRUE(before);
  ASSERT_TRUE(desktop.minimiseToTray(*panel)) << "the panel did not go to the tray\n"
                                              << desktop.failureText();
  EXPECT_FALSE(isViewable(panel->window));

  ASSERT_TRUE(desktop.activateTrayIcon()) << desktop.failureText();
  ASSERT_TRUE(waitUntil([&] { return isViewable(panel->window); })) << "the panel stayed hidden\n"
                                                                    << desktop.failureText();
  const auto back = desktop.panelPlace(*panel);
  ASSERT_TRUE(back);
  // Only where the window manager honours the program's position; elsewhere it places the panel
  // itself.
  if (desktop.placesWindowsWhereAsked()) {
    EXPECT_EQ(back->x, before->x) << desktop.failureText();
    EXPECT_EQ(back->y, before->y);
  }
  // Being viewable is not enough: the panel must also become the active window.
  EXPECT_TRUE(waitUntil([&] { return isActiveWindow(panel->window); }))
      << "the panel is not in front\n"
      << desktop.failureText();
  // Restoring takes norvex's icon out of the tray again.
  EXPECT_TRUE(waitUntil([&] { return !desktop.trayShowsTheProgram(); })) << "the icon stayed";
  EXPECT_TRUE(desktop.running()) << desktop.failureText();
}

TEST_P(DesktopBehaviours, TrayMenusExitEndsTheProgramWithCode0) {
  DesktopDriver& desktop = *driver_;
  const auto panel = desktop.openPanelWithInsert();
  ASSERT_TRUE(panel) << desktop.failureText();
  ASSERT_TRUE(desktop.minimiseToTray(*panel)) << "the panel did not go to the tray\n"
                                              << desktop.failureText();
  EXPECT_FALSE(isViewable(panel->window));

  // Exit is reached only through the tray here, with the panel hidden.
  ASSERT_TRUE(desktop.chooseExitInTrayMenu()) << desktop.failureText();
  EXPECT_EQ(desktop.waitForExit(), std::optional<int>(0)) << desktop.failureText();
  // The icon must leave the tray once norvex has ended.
  EXPECT_TRUE(waitUntil([&] { return !desktop.trayShowsTheProgram(); }))
      << "the tray kept norvex after its end";
}

}  // namespace
}  // namespace norvex::test
