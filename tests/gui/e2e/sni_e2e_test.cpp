// The tray of today's desktops, a StatusNotifierItem host, stood in for on
// the test desktop's session bus with no XEmbed tray beside it: the hidden
// panel's item, its icon and menu, and the watcher as it comes, goes and is
// replaced; and without a bus, the XEmbed tray as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "resources/window_icons.h"
#include "tests/gui/e2e/shell_fixture.h"
#include "tests/support/status_notifier.h"
#include "tests/support/text_file.h"

namespace norvex::test {
namespace {

class SniTrayOnDesktop : public WindowShellOnDesktop {
 protected:
  void SetUp() override {
    WindowShellOnDesktop::SetUp();
    client_.emplace(desktop_->busAddress());
  }

  void TearDown() override {
    norvex_.reset();
    watcher_.reset();
    client_.reset();
    WindowShellOnDesktop::TearDown();
  }

  // A panel's watcher, with a host unless told otherwise.
  void startWatcher(bool withHost = true) { watcher_.emplace(desktop_->busAddress(), withHost); }

  // The program learns whether the watcher has a host before it can hide there.
  void waitUntilAnswered() {
    ASSERT_TRUE(waitUntil([&] { return watcher_->hostAnswersTaken() > 0; }))
        << "the program never asked the watcher whether a host is there, or never took the answer"
        << " (" << watcher_->hostQuestions() << " questions)";
  }

  // The one item the watcher holds, once there is one.
  std::optional<std::string> waitForItem() {
    std::vector<std::string> items;
    if (!waitUntil([&] { return !(items = watcher_->items()).empty(); })) return std::nullopt;
    EXPECT_EQ(items.size(), 1u);
    return items.front();
  }

  // Open, then minimised into the item.
  std::optional<std::string> hideInItem(const Rect& window) {
    waitUntilAnswered();
    clickMinimize(window);
    const auto item = waitForItem();
    EXPECT_TRUE(item) << "no item registered";
    EXPECT_TRUE(waitUntil([&] { return !isViewable(window_); })) << "the panel is still there";
    return item;
  }

  // A watcher with a host, the program, and its panel minimised into the item.
  struct HiddenPanel {
    Rect window;
    std::string item;
  };
  std::optional<HiddenPanel> startHiddenInItem() {
    startWatcher();
    norvex_.emplace(startNorvex("norvex.log"));
    const auto window = openWindow();
    if (!window) return std::nullopt;
    const auto item = hideInItem(*window);
    if (!item) return std::nullopt;
    return HiddenPanel{*window, *item};
  }

  std::optional<StandInWatcher> watcher_;
  std::optional<StatusNotifierClient> client_;
};

TEST_F(SniTrayOnDesktop, HiddenPanelIsAnItemWithTitleIconAndExitMenu) {
  const auto hidden = startHiddenInItem();
  ASSERT_TRUE(hidden);

  std::string why;
  const auto view = client_->readItem(hidden->item, why);
  ASSERT_TRUE(view) << why;
  EXPECT_EQ(view->title, "Norvex");
  EXPECT_EQ(view->category, "ApplicationStatus");
  EXPECT_EQ(view->status, "Active");
  EXPECT_FALSE(view->id.empty());
  EXPECT_FALSE(view->itemIsMenu) << "a left click would open the menu instead of the panel";
  // The window's own pictures, every size, read back in the byte order hosts use.
  const std::vector<IconImage> expected = windowIcons();
  ASSERT_EQ(view->icons.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const StatusNotifierIcon& icon = view->icons[i];
    SCOPED_TRACE(expected[i].size);
    EXPECT_EQ(icon.width, expected[i].size);
    EXPECT_EQ(icon.height, expected[i].size);
    EXPECT_TRUE(icon.complete) << "not width * height pixels";
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), expected[i].rgba.begin(),
                           expected[i].rgba.end()))
        << "other pixels, or another byte order";
  }

  const auto entries = client_->menuEntries(hidden->item, view->menu, why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().label, "Exit");
  // A host that reads the entries by group: the one asked for, or all with no ids.
  const auto exitOnly =
      client_->groupProperties(hidden->item, view->menu, {entries->front().id}, why);
  ASSERT_TRUE(exitOnly) << why;
  ASSERT_EQ(exitOnly->size(), 1u);
  EXPECT_EQ(exitOnly->front().label, "Exit");
  const auto all = client_->groupProperties(hidden->item, view->menu, {}, why);
  ASSERT_TRUE(all) << why;
  EXPECT_EQ(all->size(), 2u) << "the root and Exit";
  EXPECT_TRUE(std::any_of(all->begin(), all->end(),
                          [](const MenuEntry& entry) { return entry.label == "Exit"; }));
  EXPECT_TRUE(norvex_->running());
}

TEST_F(SniTrayOnDesktop, MenuExitEndsTheProgramWithCode0) {
  const auto hidden = startHiddenInItem();
  ASSERT_TRUE(hidden);

  std::string why;
  const auto view = client_->readItem(hidden->item, why);
  ASSERT_TRUE(view) << why;
  const auto entries = client_->menuEntries(hidden->item, view->menu, why);
  ASSERT_TRUE(entries && !entries->empty()) << why;
  ASSERT_TRUE(client_->clickMenuEntry(hidden->item, view->menu, entries->front().id, why)) << why;
  EXPECT_EQ(norvex_->waitForExit(), std::optional<int>(0));
}

// A desktop shell that restarts (plasmashell, waybar) is back within a
// second or two: the item registers with its new watcher, and the panel the
// user put in the tray stays there, also once the program's wait for a new
// watcher (5 s) is long over.
TEST_F(SniTrayOnDesktop, AWatcherBackWithinTheGraceGetsTheItemAndThePanelStaysHidden) {
  const auto hidden = startHiddenInItem();
  ASSERT_TRUE(hidden);

  watcher_.reset();
  startWatcher();
  ASSERT_TRUE(waitUntil([&] {
    return watcher_->items() == std::vector<std::string>{hidden->item};
  })) << "the item did not register with the restarted watcher";
  waitUntilAnswered();
  // A negative can only be watched for a while: past the grace, no panel.
  EXPECT_FALSE(waitUntil([&] { return isViewable(window_); }, 8s))
      << "the panel came back although the tray did";
  ASSERT_TRUE(guiThreadCaughtUp(window_));
  EXPECT_FALSE(isViewable(window_)) << "the panel came back although the tray did";
  std::string why;
  ASSERT_TRUE(client_->activate(hidden->item, why)) << why;
  EXPECT_TRUE(drawnWindow()) << "the item on the restarted watcher does not bring the panel back";
}

// The panel's own bar ends and no other comes within the grace: the panel
// comes back, and hides in a later one's item the next time.
TEST_F(SniTrayOnDesktop, WhenTheWatcherEndsThePanelComesBackAndARestartedOneGetsTheItem) {
  const auto hidden = startHiddenInItem();
  ASSERT_TRUE(hidden);

  watcher_.reset();
  const auto back = drawnWindow();
  ASSERT_TRUE(back) << "the panel stayed hidden with no tray to show it";
  EXPECT_EQ(back->x, hidden->window.x);
  EXPECT_EQ(back->y, hidden->window.y);

  startWatcher();
  const auto item = hideInItem(*back);
  ASSERT_TRUE(item);
  std::string why;
  ASSERT_TRUE(client_->activate(*item, why)) << why;
  EXPECT_TRUE(drawnWindow()) << "the new watcher's item does not bring the panel back";
}

// The session bus itself ends (its daemon crashed): the panel comes back,
// and the next minimise uses the taskbar.
TEST_F(SniTrayOnDesktop, WhenTheBusEndsThePanelComesBackAndThenIconifies) {
  const auto hidden = startHiddenInItem();
  ASSERT_TRUE(hidden);

  desktop_->killBus();
  const auto back = drawnWindow();
  ASSERT_TRUE(back) << "the panel stayed hidden with no bus";
  EXPECT_EQ(back->x, hidden->window.x);
  EXPECT_EQ(back->y, hidden->window.y);
  clickMinimize(*back);
  EXPECT_TRUE(waitUntil([&] { return windowState() == "Iconic"; }))
      << "window state " << windowState();
  EXPECT_TRUE(norvex_->running());
  EXPECT_NE(readTextFile(artifacts_ + "/norvex.log").find("StatusNotifierItem tray stopped"),
            std::string::npos)
      << readTextFile(artifacts_ + "/norvex.log");
}

// Another watcher takes the name over: the item moves to it, and the panel stays hidden.
TEST_F(SniTrayOnDesktop, AReplacingWatcherGetsTheItemWhileThePanelStaysHidden) {
  const auto hidden = startHiddenInItem();
  ASSERT_TRUE(hidden);

  StandInWatcher replacing(desktop_->busAddress());
  ASSERT_TRUE(waitUntil([&] {
    return replacing.items() == std::vector<std::string>{hidden->item};
  })) << "the item did not register with the new watcher";
  // The tray thread has taken the new watcher's answer, so anything it had to
  // hand to the GUI thread is handed; then the GUI thread has caught up.
  ASSERT_TRUE(waitUntil([&] { return replacing.hostAnswersTaken() > 0; }));
  ASSERT_TRUE(guiThreadCaughtUp(window_));
  EXPECT_FALSE(isViewable(window_));
  std::string why;
  ASSERT_TRUE(client_->activate(hidden->item, why)) << why;
  EXPECT_TRUE(drawnWindow()) << "the panel stayed hidden";
}

// Where nothing would show an item, the panel goes to the taskbar; a watcher
// with a host that comes later is used from then on.
TEST_F(SniTrayOnDesktop, WithoutAHostThePanelIconifiesAndALaterWatcherIsUsed) {
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);

  for (const bool watcherWithoutHost : {false, true}) {
    SCOPED_TRACE(watcherWithoutHost ? "a watcher without a host" : "no watcher");
    if (watcherWithoutHost) {
      startWatcher(false);
      ASSERT_NO_FATAL_FAILURE(waitUntilAnswered());
    }
    clickMinimize(*window);
    EXPECT_TRUE(waitUntil([&] { return windowState() == "Iconic"; }))
        << "window state " << windowState();
    xdotool({"windowactivate", window_});
    ASSERT_TRUE(drawnWindow()) << "the panel stayed away";
  }
  watcher_.reset();
  startWatcher();
  ASSERT_TRUE(hideInItem(*window));
}

// The test is the window manager here, to carry the panel's iconify out at
// the moment it chooses.
class SniTrayWithoutWindowManager : public SniTrayOnDesktop {
 protected:
  void SetUp() override { startDesktop(true, false); }
};

// The panel's own minimise with no tray about goes to the taskbar; a tray
// that turns up before the window manager has carried it out leaves it there.
TEST_F(SniTrayWithoutWindowManager, OwnMinimiseStaysWhenATrayTurnsUpBeforeItIsCarriedOut) {
  WindowManagerStandIn windowManager;
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  clickMinimize(*window);
  ASSERT_TRUE(windowManager.waitForIconifyRequest(window_)) << "the panel never asked to go";
  startWatcher();
  ASSERT_NO_FATAL_FAILURE(waitUntilAnswered());

  windowManager.iconify(window_);
  ASSERT_TRUE(guiThreadCaughtUp(window_));
  EXPECT_FALSE(isViewable(window_)) << "the panel came back";
  EXPECT_TRUE(watcher_->items().empty());
  EXPECT_TRUE(norvex_->running());
}

class WindowShellWithoutBus : public WindowShellOnDesktop {
 protected:
  void SetUp() override { startDesktop(false); }
};

// Without a session bus the program says so once and hides in the XEmbed
// tray, as it did before there was another.
TEST_F(WindowShellWithoutBus, SaysSoOnceAndUsesTheXEmbedTray) {
  ASSERT_NO_FATAL_FAILURE(startTrayer());
  norvex_.emplace(startNorvex("norvex.log"));
  const auto window = openWindow();
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(hideInTrayer(*window));

  const std::string log = readTextFile(artifacts_ + "/norvex.log");
  const std::string said = "the StatusNotifierItem tray is off";
  const auto at = log.find(said);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "said more than once:\n" << log;
  EXPECT_TRUE(norvex_->running());
}

}  // namespace
}  // namespace norvex::test
