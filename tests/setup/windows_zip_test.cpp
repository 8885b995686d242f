// The zip for Windows users: what it holds, text with Windows line ends, and a
// norvex.exe without symbols whose version resource carries the project's version.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "resources/version.h"
#include "tests/setup/command.h"

namespace norvex::setup {
namespace {

namespace fs = std::filesystem;

// The suite unpacks into a folder of its own under the setup artifacts.
const std::string kUnpacked = std::string(NORVEX_SETUP_ARTIFACTS) + "/windows-zip";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Read in binary mode, so carriage returns reach the line-end checks unchanged; a missing file
  // reads as empty.
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string utf16(const std::string& ascii) {
  std::string wide;
  // Gives the UTF-16LE bytes that Windows resources use, correct only for ASCII: "Ab" becomes
  // "A\0b\0".
  for (const char c : ascii) wide += std::string{c, '\0'};
  return wide;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Reads four bytes in little-endian order: 01 00 02 00 gives 0x00020001.
  for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(bytes[at + i]);
  return v;
}

class WindowsZip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::remove_all(kUnpacked);
    fs::create_directories(kUnpacked);
    // Unzips once for the suite; a failure is reported in every test's SetUp instead of stopping
    // the suite setup.
    unzip_ =
        runCommand("unzip -q " + shellQuote(NORVEX_WINDOWS_ZIP) + " -d " + shellQuote(kUnpacked));
  }
  void SetUp() override {
    ASSERT_EQ(unzip_.exitCode, 0) << NORVEX_WINDOWS_ZIP
                                  << " (made by scripts/build-windows.sh): " << unzip_.output;
  }
  static inline CommandResult unzip_;
};

TEST_F(WindowsZip, HoldsTheProgramReadmeLicenseAndNotices) {
  std::set<std::string> names;
  // Only top-level entries are listed, so a subfolder shows up as one extra name.
  for (const auto& entry : fs::directory_iterator(kUnpacked))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"norvex.exe", "README.txt", "LICENSE.txt",
                                          "THIRD-PARTY-NOTICES.txt"}));
}

TEST_F(WindowsZip, TextFilesHaveWindowsLineEnds) {
  for (const char* name : {"README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"}) {
    SCOPED_TRACE(name);
    const std::string text = readFile(kUnpacked + "/" + name);
    ASSERT_FALSE(text.empty());
    std::size_t lineEnds = 0;
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
      ++lineEnds;
      // The i > 0 check keeps a line feed at byte 0 from reading before the text.
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at byte " << i;
    }
    // More than five line ends, so a nearly empty text cannot pass.
    EXPECT_GT(lineEnds, 5u);
  }
  std::string license = readFile(NORVEX_LICENSE_FILE);
  std::string withCrLf;
  // Turns each LF into CRLF; the source license must use bare LFs, because a CRLF in it would
  // become CR CR LF and the comparison would fail.
  for (const char c : license) withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(readFile(kUnpacked + "/LICENSE.txt"), withCrLf);
}

TEST_F(WindowsZip, ReadmeNamesTheVersionAndTheUnsignedDownloadWarning) {
  const std::string readme = readFile(kUnpacked + "/README.txt");
  // rfind at 0 is a prefix test: the README's first words must be the name, the version and "for
  // Windows".
  EXPECT_EQ(readme.rfind("Norvex " + std::string(kVersion) + " for Windows", 0), 0u) << readme;
  EXPECT_EQ(readme.find('@'), std::string::npos) << "a placeholder was left: " << readme;
  for (const char* words : {"Windows protected your PC", "More info", "Run anyway"})
    EXPECT_NE(readme.find(words), std::string::npos) << words;
}

TEST_F(WindowsZip, ProgramIsStrippedAndCarriesItsVersion) {
  const std::string exe = kUnpacked + "/norvex.exe";
  const CommandResult sections = runCommand("x86_64-w64-mingw32-objdump -h " + shellQuote(exe));
  ASSERT_EQ(sections.exitCode, 0) << sections.output;
  EXPECT_EQ(sections.output.find(".debug"), std::string::npos) << sections.output;
  EXPECT_NE(runCommand("x86_64-w64-mingw32-nm " + shellQuote(exe)).output.find("no symbols"),
            std::string::npos);

  // VERSIONINFO: the fixed part (after its signature) holds major.minor.patch.0,
  // the strings the version as text.
  const std::string bytes = readFile(exe);
  // The VS_FIXEDFILEINFO signature 0xFEEF04BD, stored little-endian. Offset 4 holds the structure
  // version, 8 the most significant half of the file version and 12 the least significant half.
  const std::size_t fixed = bytes.find("\xBD\x04\xEF\xFE");
  ASSERT_NE(fixed, std::string::npos) << "no VS_FIXEDFILEINFO";
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(std::string(kVersion).c_str(), "%u.%u.%u", &major, &minor, &patch), 3);
  // For 1.2.3 the two words are 0x00010002 and 0x00030000, since the fourth part is 0.
  EXPECT_EQ(le32(bytes, fixed + 8), (major << 16) | minor);
  EXPECT_EQ(le32(bytes, fixed + 12), patch << 16);
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    const std::size_t at = bytes.find(utf16(key));
    ASSERT_NE(at, std::string::npos) << key;
    // The search starts at the key, so the version text must appear somewhere after it, though not
    // necessarily as that key's value.
    EXPECT_NE(bytes.find(utf16(std::string(kVersion)), at), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace norvex::setup
