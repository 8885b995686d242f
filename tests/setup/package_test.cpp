// The Debian package CPack makes from this build, read without installing it:
// lintian finds no error or warning, and it carries what a Debian package should.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "resources/icon_sizes.h"
#include "tests/setup/command.h"

namespace norvex::setup {
namespace {

namespace fs = std::filesystem;

const std::string kArtifacts = NORVEX_SETUP_ARTIFACTS;

class DebianPackage : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test reads the same package and unpacked tree. If
  // cpack makes no .deb, deb_ stays empty and SetUp fails each test with cpack's output, so no
  // test runs dpkg-deb or lintian on an empty path.
  static void SetUpTestSuite() {
    fs::remove_all(kArtifacts);
    fs::create_directories(kArtifacts);
    cpack_ = runCommand("cpack --config " + shellQuote(NORVEX_CPACK_CONFIG) + " -B " +
                        shellQuote(kArtifacts + "/out"));
    // The output folder is cleared first, so only this run's packages are found; if there are
    // several .deb files, the last one the directory iterator yields is used, in no set order.
    for (const auto& entry : fs::directory_iterator(kArtifacts + "/out"))
      if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    if (!deb_.empty()) runCommand("dpkg-deb -x " + shellQuote(deb_) + " " + root());
  }

  void SetUp() override { ASSERT_FALSE(deb_.empty()) << "cpack made no .deb:\n" << cpack_.output; }

  static std::string root() { return kArtifacts + "/root"; }
  static std::string field(const std::string& name) {
    // Prints the field's value followed by a newline; for Description the short line comes first
    // and the extended lines follow it.
    return runCommand("dpkg-deb -f " + shellQuote(deb_) + " " + name).output;
  }

  static inline CommandResult cpack_;
  static inline std::string deb_;
};

TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
  const CommandResult lintian =
      runCommand("lintian --fail-on error,warning --no-tag-display-limit " + shellQuote(deb_));
  EXPECT_EQ(lintian.exitCode, 0) << lintian.output;
  // Tags are printed as lines starting with "E: " or "W: "; these checks show the offending tags
  // even when the exit code alone would already fail.
  EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos) << lintian.output;
  EXPECT_EQ(lintian.output.find("\nW: "), std::string::npos) << lintian.output;
}

TEST_F(DebianPackage, CarriesManualPageChangelogCopyrightLicenseAndNotices) {
  for (const char* path :
       {"/usr/bin/norvex", "/usr/share/man/man1/norvex.1.gz", "/usr/share/doc/norvex/copyright",
        "/usr/share/doc/norvex/changelog.gz", "/usr/share/doc/norvex/LICENSE",
        "/usr/share/doc/norvex/THIRD-PARTY-NOTICES.txt"})
    EXPECT_TRUE(fs::is_regular_file(root() + path)) << path;

  std::ifstream copyright(root() + "/usr/share/doc/norvex/copyright");
  std::string format;
  std::getline(copyright, format);
  EXPECT_EQ(format, "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");

  // The newest changelog entry is the packaged version.
  const std::string version = field("Version");
  const std::string top =
      runCommand("gzip -dc " + shellQuote(root() + "/usr/share/doc/norvex/changelog.gz") +
                 " | head -n 1")
          .output;
  // The field ends in a newline, which is cut off; rfind at position 0 is a prefix test. For
  // Version "1.2.3\n" the first changelog line must start with "norvex (1.2.3) ".
  EXPECT_EQ(top.rfind("norvex (" + version.substr(0, version.find('\n')) + ") ", 0), 0u) << top;

  // The manual page renders without a complaint from groff.
  const CommandResult man =
      runCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " +
                 shellQuote(root() + "/usr/share/man/man1/norvex.1.gz") + " >/dev/null");
  EXPECT_EQ(man.exitCode, 0);
  // Standard output goes to /dev/null, so whatever output remains can only be man's or groff's
  // complaints.
  EXPECT_EQ(man.output, "");
}

TEST_F(DebianPackage, DescriptionIsOneTextOfShortLines) {
  // The first element is the short description, so a size of at least 2 means an extended
  // description exists.
  const auto description = lines(field("Description"));
  ASSERT_GE(description.size(), 2u) << "no extended description";
  for (const std::string& line : description) {
    EXPECT_LE(line.size(), 80u) << line;
    // A CMake list of lines reaches the control file joined with ";".
    EXPECT_NE(line.rfind(" ;", 0), 0u) << line;
  }
}

TEST_F(DebianPackage, IconsAreDeflated) {
  // Every size the desktop build declares must be installed under the hicolor theme.
  for (const int size : kDesktopIconSizes) {
    const std::string path = root() + "/usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                             std::to_string(size) + "/apps/norvex.png";
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    // Stored without compression the pixels alone are size * size * 4 bytes.
    EXPECT_LT(fs::file_size(path), std::uintmax_t(size) * size * 4 / 2) << path;
  }
}

}  // namespace
}  // namespace norvex::setup
