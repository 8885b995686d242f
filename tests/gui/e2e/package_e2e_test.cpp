// The Debian package: made with CPack from this build, installed with apt,
// and the installed program started once on a test desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/artifacts.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_desktop.h"

namespace norvex::test {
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

// Runs a program to its end with its output appended to the log; its exit status.
int runLogged(std::vector<std::string> argv, const std::string& logPath) {
  return runProgram(std::move(argv), {.logPath = logPath}, 10min).status;
}

// apt and dpkg as root: through sudo, without a password, for another user
// (the test command asks sudo for its packages and chroot anyway).
std::vector<std::string> asRoot(std::vector<std::string> argv) {
  if (geteuid() != 0) argv.insert(argv.begin(), {"sudo", "-n"});
  return argv;
}

// Installs the package for the test's lifetime.
class InstalledPackage {
 public:
  InstalledPackage(const std::string& deb, const std::string& logPath) : log_(logPath) {
    // In argv, since sudo passes on no environment.
    installed_ =
        runLogged(asRoot({"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
                          "--no-remove", std::filesystem::absolute(deb).string()}),
                  log_) == 0;
  }
  ~InstalledPackage() { runLogged(asRoot({"dpkg", "--purge", "norvex"}), log_); }
  bool installed() const { return installed_; }

 private:
  std::string log_;
  bool installed_ = false;
};

TEST(DebianPackage, InstallsAndTheInstalledProgramOpensItsWindow) {
  ASSERT_EQ(runProgram(asRoot({"true"})).status, 0)
      << "installing a package needs root, or sudo without a password";
  const std::string artifacts = freshArtifactsFolder(NORVEX_E2E_ARTIFACTS);
  const std::string log = artifacts + "/package.log";

  ASSERT_EQ(runLogged({"cpack", "--config", NORVEX_CPACK_CONFIG, "-B", artifacts + "/out"}, log), 0)
      << "cpack failed; see " << log;
  std::string deb;
  for (const auto& entry : std::filesystem::directory_iterator(artifacts + "/out"))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty());

  const auto depends = dependencyNames(runProgram({"dpkg-deb", "-f", deb, "Depends"}).out);
  for (const char* library : {"libglfw3", "libglew2.2", "libfreetype6", "libx11-6", "libxi6",
                              "libx11-xcb1", "libxcb1", "libpulse0", "libc6", "libstdc++6"})
    EXPECT_TRUE(depends.count(library)) << library << " is not declared";
  // OpenGL through the vendor-neutral libraries, or the classic libGL.
  EXPECT_TRUE((depends.count("libopengl0") && depends.count("libglx0")) || depends.count("libgl1"))
      << "no OpenGL library declared";
  const std::string contents = runProgram({"dpkg-deb", "-c", deb}).out;
  for (const std::string path : {"./usr/bin/norvex", "./usr/share/applications/norvex.desktop",
                                 "./usr/share/icons/hicolor/16x16/apps/norvex.png",
                                 "./usr/share/icons/hicolor/48x48/apps/norvex.png",
                                 "./usr/share/icons/hicolor/256x256/apps/norvex.png"})
    EXPECT_NE(contents.find(path), std::string::npos) << path << " is not in the package";

  const InstalledPackage package(deb, log);
  ASSERT_TRUE(package.installed()) << "apt-get install failed; see " << log;
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/norvex"));
  EXPECT_EQ(runLogged({"desktop-file-validate", "/usr/share/applications/norvex.desktop"}, log), 0)
      << "see " << log;

  const TestDesktop desktop({.tray = true,
                             .width = kPanelScreenWidth,
                             .height = kPanelScreenHeight,
                             .logDir = artifacts});
  desktop.useInThisProcess();
  ChildProcess norvex({"/usr/bin/norvex"}, {.logPath = artifacts + "/norvex.log"});
  std::string whyNot;
  const auto window = pressOnceForWindow(norvex.pid(), "Insert", "^Norvex$", kPatience, whyNot);
  ASSERT_TRUE(window) << "the installed program showed no window: " << whyNot;
  const auto rect = windowRect(*window);
  ASSERT_TRUE(rect);
  EXPECT_TRUE(waitUntil([&] {
    const auto shot = Screenshot::take();
    return shot && panelDrawn(*shot, *rect);
  }));
  click(centreOf(placedIn(kCloseButton, *rect)));
  EXPECT_EQ(norvex.waitForExit(20s), std::optional<int>(0));
}

}  // namespace
}  // namespace norvex::test
