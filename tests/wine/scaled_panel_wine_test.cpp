// norvex.exe at the display scales Windows offers (LogPixels 144 and 192 for
// 150 % and 200 %): the window, its text, its icons and its close button
// grow with the scale; at 100 % all stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/wine/wine_desktop.h"
#include "ui/main_window.h"

namespace norvex::test {
namespace {

struct ScaleCase {
  int logPixels;
  float scale;
};
// The row at 100 % comes first: the others are compared with it.
constexpr ScaleCase kScales[] = {{96, 1.0f}, {144, 1.5f}, {192, 2.0f}};

// Windows' small (title bar, tray) and large icon sides at 100 %.
constexpr int kSmallIconSide = 16;
constexpr int kLargeIconSide = 32;

// Wine hands the window's icons to the window manager as _NET_WM_ICON.
bool hasIconOfSide(const std::string& window, int side) {
  const std::string heading = "Icon (" + std::to_string(side) + " x " + std::to_string(side) + ")";
  return runProgram({"xprop", "-id", window, "_NET_WM_ICON"}).out.find(heading) !=
         std::string::npos;
}

TEST(PanelUnderWineAtDisplayScale, WindowTextIconsAndCloseButtonFollowTheScale) {
  const std::string artifactsRoot = freshArtifactsFolder(NORVEX_WINE_ARTIFACTS);
  std::optional<PanelMeasure> atScaleOne;
  for (const ScaleCase& c : kScales) {
    SCOPED_TRACE(testing::Message() << "LogPixels " << c.logPixels);
    const std::string name = "dpi-" + std::to_string(c.logPixels);
    const std::string artifacts = artifactsRoot + "/" + name;
    std::filesystem::create_directories(artifacts);
    // The scale is set before any program starts, as a user's setting is.
    WineDesktop wine(artifacts);
    ASSERT_TRUE(wine.setDisplayScale(c.logPixels));
    auto target = wine.startTarget("Minecraft 1.7.10", 10, 300);
    ASSERT_TRUE(target) << "the game's stand-in did not come up";
    ChildProcess norvex = wine.run(windowsProgram("app/norvex.exe"), {}, "norvex.log");
    ASSERT_TRUE(wine.activate(*target));
    const auto panel = wine.openPanel(*target, norvex, "norvex.log");
    ASSERT_TRUE(panel);

    const Rect window = panel->rect;
    const WindowSize size = scaledWindowSize(kPanelWindowSize, c.scale);
    EXPECT_EQ(window.width, size.width);
    EXPECT_EQ(window.height, size.height);
    EXPECT_EQ(window.x, (kPanelScreenWidth - size.width) / 2);
    EXPECT_EQ(window.y, (kPanelScreenHeight - size.height) / 2);

    const auto measured = measureShownPanel(window, c.scale, artifacts + "/panel.png");
    ASSERT_TRUE(measured) << "no status or title text";
    if (c.scale == 1.0f) atScaleOne = measured;
    ASSERT_TRUE(atScaleOne) << "the panel at 100 % is measured first";
    EXPECT_EQ(textScaleMismatches(*measured, c.scale, *atScaleOne), std::vector<std::string>{});

    for (const int side :
         {scaledPixels(kSmallIconSide, c.scale), scaledPixels(kLargeIconSide, c.scale)}) {
      EXPECT_TRUE(waitUntil([&] { return hasIconOfSide(panel->window, side); }))
          << "no " << side << " px icon";
    }

    click(centreOf(placedIn(scaledPart(kCloseButton, c.scale), window)));
    EXPECT_EQ(norvex.waitForExit(30s), std::optional<int>(0)) << "the close button missed";
  }
}

}  // namespace
}  // namespace norvex::test
