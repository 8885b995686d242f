// The Debian package: made with CPack from this build, installed with apt,
// and the installed program started once on a test desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/gui/e2e/test_desktop.h"

namespace norvex::e2e {
namespace {

// Package names in a Depends field, without versions or alternatives.
std::set<std::string> dependencyNames(const std::string& field) {
  std::set<std::string> names;
  std::istringstream entries(field);
  for (std::string entry; std::getline(entries, entry, ',');) {
    std::istringstream words(entry);
    std::string name;
    words >> name;
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// Installs the package for the test's lifetime.
class InstalledPackage {
 public:
  InstalledPackage(const std::string& deb, const std::string& logPath) : log_(logPath) {
    installed_ = runLogged("DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-remove " +
                               shellQuote(std::filesystem::absolute(deb).string()),
                           log_) == 0;
  }
  ~InstalledPackage() { runLogged("dpkg --purge norvex", log_); }
  bool installed() const { return installed_; }

 private:
  std::string log_;
  bool installed_ = false;
};

TEST(DebianPackage, InstallsAndTheInstalledProgramOpensItsWindow) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  const std::string artifacts = std::string(NORVEX_E2E_ARTIFACTS) + "/DebianPackage";
  std::filesystem::remove_all(artifacts);
  std::filesystem::create_directories(artifacts);
  const std::string log = artifacts + "/package.log";

  ASSERT_EQ(runLogged("cpack --config " + shellQuote(NORVEX_CPACK_CONFIG) + " -B " +
                          shellQuote(artifacts + "/out"),
                      log),
            0)
      << "cpack failed; see " << log;
  std::string deb;
  for (const auto& entry : std::filesystem::directory_iterator(artifacts + "/out"))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty());

  const auto depends = dependencyNames(capture("dpkg-deb -f " + shellQuote(deb) + " Depends"));
  for (const char* library : {"libglfw3", "libglew2.2", "libfreetype6", "libx11-6", "libxi6",
                              "libx11-xcb1", "libxcb1", "libpulse0", "libc6", "libstdc++6"})
    EXPECT_TRUE(depends.count(library)) << library << " is not declared";
  // OpenGL through the vendor-neutral libraries, or the classic libGL.
  EXPECT_TRUE((depends.count("libopengl0") && depends.count("libglx0")) || depends.count("libgl1"))
      << "no OpenGL library declared";
  const std::string contents = capture("dpkg-deb -c " + shellQuote(deb));
  for (const std::string path : {"./usr/bin/norvex", "./usr/share/applications/norvex.desktop",
                                 "./usr/share/icons/hicolor/16x16/apps/norvex.png",
                                 "./usr/share/icons/hicolor/48x48/apps/norvex.png",
                                 "./usr/share/icons/hicolor/256x256/apps/norvex.png"})
    EXPECT_NE(contents.find(path), std::string::npos) << path << " is not in the package";

  const InstalledPackage package(deb, log);
  ASSERT_TRUE(package.installed()) << "apt-get install failed; see " << log;
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/norvex"));
  EXPECT_EQ(runLogged("desktop-file-validate /usr/share/applications/norvex.desktop", log), 0)
      << "see " << log;

  TestDesktop desktop(artifacts, /*withTray=*/true);
  ASSERT_TRUE(desktop.ready());
  ChildProcess norvex({"/usr/bin/norvex"}, artifacts + "/norvex.log");
  const auto window = desktop.pressUntilWindowShows("Insert", "^Norvex$");
  ASSERT_TRUE(window) << "the installed program showed no window";
  const auto rect = desktop.geometry(*window);
  ASSERT_TRUE(rect);
  // Drawn: the panel's near-black title bar.
  EXPECT_TRUE(waitUntil([&] {
    const auto shot = Screenshot::take();
    return shot && shot->count({rect->x + 4, rect->y + 3, 96, 17}, [](Rgb c) {
      return std::abs(c.r - 13) <= 4 && std::abs(c.g - 13) <= 4 && std::abs(c.b - 13) <= 4;
    }) > 96 * 17 * 9 / 10;
  }));
  desktop.click(rect->x + rect->width - 11, rect->y + 11);  // the close button
  EXPECT_EQ(norvex.waitForExit(20s), std::optional<int>(0));
}

}  // namespace
}  // namespace norvex::e2e
