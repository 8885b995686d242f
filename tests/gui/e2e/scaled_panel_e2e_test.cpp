// The panel on desktops scaled as GNOME and KDE scale them, through Xft.dpi:
// at 150 % and 200 % the window, its text, its drag strip and its close
// button grow with the scale; at 100 % all stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/artifacts.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_desktop.h"
#include "ui/main_window.h"

namespace norvex::test {
namespace {

// Larger than the other tests' screen: the panel at 200 % is 730 x 760.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

struct ScaleCase {
  int dpi;
  float scale;
};
// The row at 100 % comes first: the others are compared with it.
constexpr ScaleCase kScales[] = {{96, 1.0f}, {144, 1.5f}, {192, 2.0f}};

TEST(PanelOnScaledDesktop, WindowTextDragStripAndCloseButtonFollowTheDisplayScale) {
  const std::string artifactsRoot = freshArtifactsFolder(NORVEX_E2E_ARTIFACTS);
  std::optional<PanelMeasure> atScaleOne;
  for (const ScaleCase& c : kScales) {
    SCOPED_TRACE(testing::Message() << "Xft.dpi " << c.dpi);
    const std::string artifacts = artifactsRoot + "/dpi-" + std::to_string(c.dpi);
    std::filesystem::create_directories(artifacts);
    TestDesktop desktop(
        {.width = kScreenWidth, .height = kScreenHeight, .dpi = c.dpi, .logDir = artifacts});
    desktop.useInThisProcess();
    ChildProcess norvex({NORVEX_BINARY}, {.logPath = artifacts + "/norvex.log"});

    std::string whyNot;
    const auto panel = openPanelWithInsert(norvex.pid(), kPatience, whyNot);
    ASSERT_TRUE(panel) << whyNot;
    const Rect window = panel->rect;
    const WindowSize size = scaledWindowSize(kPanelWindowSize, c.scale);
    EXPECT_EQ(window.width, size.width);
    EXPECT_EQ(window.height, size.height);
    EXPECT_EQ(window.x, (kScreenWidth - size.width) / 2);
    EXPECT_EQ(window.y, (kScreenHeight - size.height) / 2);

    const auto measured = measureShownPanel(window, c.scale, artifacts + "/panel.png");
    ASSERT_TRUE(measured) << "no status or title text";
    if (c.scale == 1.0f) atScaleOne = measured;
    ASSERT_TRUE(atScaleOne) << "the panel at 100 % is measured first";
    EXPECT_EQ(textScaleMismatches(*measured, c.scale, *atScaleOne), std::vector<std::string>{});

    // Below the strip at 100 %, inside it once it has grown.
    const ScreenPoint grip{window.x + scaledPixels(10, c.scale),
                           window.y + scaledPixels(kDragStripHeight - 5, c.scale)};
    drag(grip, {grip.x + 100, grip.y + 60});
    std::optional<Rect> moved;
    EXPECT_TRUE(waitUntil([&] {
      moved = windowRect(panel->window);
      return moved && std::abs(moved->x - (window.x + 100)) <= 2 &&
             std::abs(moved->y - (window.y + 60)) <= 2;
    })) << "the window did not follow the pointer";
    ASSERT_TRUE(moved);

    click(centreOf(placedIn(scaledPart(kCloseButton, c.scale), *moved)));
    EXPECT_EQ(norvex.waitForExit(20s), std::optional<int>(0)) << "the close button missed";
  }
}

}  // namespace
}  // namespace norvex::test
