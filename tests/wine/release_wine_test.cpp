// The Windows release under Wine, as a Windows user meets it: the MSI's
// silent install for the user alone puts the program, its texts and a
// Start-menu shortcut in place, and the installed program starts hidden and
// shows its panel on Insert; a newer version's MSI replaces it; uninstalling
// leaves nothing of it behind. A signed norvex.exe works as the unsigned one.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "resources/version.h"
#include "tests/support/desktop_tools.h"
#include "tests/wine/wine_desktop.h"
#include "tests/wine/wine_on_x_desktop.h"

namespace norvex::test {
namespace {

namespace fs = std::filesystem;

const std::string kVersion(norvex::kVersion);
const std::string kRegistryKey = "HKCU\\Software\\Norvex";

// The user's folders in the prefix, as Wine names its one user after the Unix one.
fs::path userFolder() {
  const passwd* user = getpwuid(getuid());
  return fs::path(NORVEX_WINE_PREFIX) / "drive_c" / "users" / (user ? user->pw_name : "");
}
fs::path installFolder() {
  return userFolder() / "AppData" / "Local" / "Programs" / "Norvex";
}
fs::path shortcut() {
  return userFolder() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
         "Programs" / "Norvex.lnk";
}

class ReleaseUnderWine : public ::testing::Test {
 protected:
  void TearDown() override {
    // The prefix is shared: whatever a failed test left installed goes.
    if (driver_) {
      for (const std::string& msi : installed_) msiexec(driver_->wine(), "/x", msi);
    }
    driver_.reset();
  }

  // msiexec, silent, on an MSI given by its Unix path; its exit status.
  static std::optional<int> msiexec(WineDesktop& wine, const std::string& action,
                                    const std::string& msi) {
    static int runs = 0;
    ChildProcess process = wine.run("msiexec", {action, windowsPath(msi), "/qn"},
                                    "msiexec-" + std::to_string(++runs) + ".log");
    return process.waitForExit(120s);
  }

  bool install(WineDesktop& wine, const std::string& msi) {
    const auto status = msiexec(wine, "/i", msi);
    EXPECT_EQ(status, std::optional<int>(0)) << "msiexec /i " << msi;
    if (status == 0) installed_.push_back(msi);
    return status == 0;
  }

  bool uninstall(WineDesktop& wine, const std::string& msi) {
    const auto status = msiexec(wine, "/x", msi);
    EXPECT_EQ(status, std::optional<int>(0)) << "msiexec /x " << msi;
    std::erase(installed_, msi);
    return status == 0;
  }

  // The value of the entry in Apps & features of that version's product code,
  // wherever Windows Installer kept it: under HKCU on Windows for a per-user
  // install, under HKLM in Wine.
  static std::optional<std::string> uninstallEntry(WineDesktop& wine,
                                                   const std::string& productCode,
                                                   const std::string& value) {
    for (const char* root : {"HKCU", "HKLM"}) {
      const auto out = wine.runToEnd(
          "reg", {"query",
                  std::string(root) +
                      "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productCode,
                  "/v", value});
      if (!out) continue;
      const auto at = out->find("REG_");
      if (at == std::string::npos) continue;
      std::string rest = out->substr(out->find_first_of(" \t", at));
      rest.erase(0, rest.find_first_not_of(" \t"));
      rest.erase(rest.find_last_not_of(" \t\r\n") + 1);
      return rest;
    }
    return std::nullopt;
  }

  static bool registryKeyThere(WineDesktop& wine, const std::string& key) {
    return wine.runToEnd("reg", {"query", key}).has_value();
  }

  // The product code the MSI carries.
  static std::string productCodeOf(const std::string& msi) {
    const RunResult exported = runProgram({"msiinfo", "export", msi, "Property"});
    const auto at = exported.out.find("ProductCode\t");
    if (at == std::string::npos) return "";
    return exported.out.substr(at + 12, 38);
  }

  // Nothing of Norvex left: its files, folder, shortcut, registry key and entry.
  void expectNothingLeft(WineDesktop& wine, const std::string& productCode) {
    EXPECT_FALSE(fs::exists(installFolder())) << installFolder();
    EXPECT_FALSE(fs::exists(shortcut())) << shortcut();
    EXPECT_FALSE(registryKeyThere(wine, kRegistryKey));
    EXPECT_FALSE(uninstallEntry(wine, productCode, "DisplayName")) << "still in Apps & features";
  }

  std::string shippedMsi() const { return windowsProgram("norvex-windows.msi"); }

  // The same files as a later version's MSI.
  std::string newerMsi(const std::string& version) {
    // Beside the tests' folders: the driver empties this test's own.
    const std::string folder = std::string(NORVEX_WINE_ARTIFACTS) + "/msi";
    fs::create_directories(folder);
    const std::string out = folder + "/norvex-" + version + ".msi";
    const RunResult built = runProgram(
        {"bash", "-c",
         "cd \"$0\" && . scripts/lib/windows-release.sh && build_msi \"$1\" \"$2\" \"$3\" \"$4\"",
         NORVEX_SOURCE_DIR, windowsProgram("zip"), windowsProgram("resources/icons/norvex.ico"),
         version, out});
    EXPECT_EQ(built.status, 0) << built.out;
    return out;
  }

  std::unique_ptr<WineOnXDesktop> driver_;
  std::vector<std::string> installed_;
};

TEST_F(ReleaseUnderWine, InstallsForTheUserAndTheInstalledProgramShowsItsPanelOnInsert) {
  const std::string msi = shippedMsi();
  ASSERT_TRUE(fs::exists(msi)) << msi << " is made by scripts/build-windows.sh";
  bool installedOk = false;
  driver_ = std::make_unique<WineOnXDesktop>([&](WineDesktop& wine) -> std::string {
    if (!(installedOk = install(wine, msi))) return "";
    return (installFolder() / "norvex.exe").string();
  });
  ASSERT_TRUE(installedOk);
  WineDesktop& wine = driver_->wine();
  for (const char* file : {"norvex.exe", "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"})
    EXPECT_TRUE(fs::exists(installFolder() / file)) << file;
  EXPECT_TRUE(fs::exists(shortcut()));
  const std::string code = productCodeOf(msi);
  EXPECT_EQ(uninstallEntry(wine, code, "DisplayName"), std::optional<std::string>("Norvex"));
  EXPECT_EQ(uninstallEntry(wine, code, "DisplayVersion"), std::optional<std::string>(kVersion));
  EXPECT_EQ(uninstallEntry(wine, code, "Publisher"), std::optional<std::string>("Norvex"));

  // Started from where it was installed: hidden until Insert, then its panel.
  ASSERT_TRUE(driver_->keysReachTheProgram()) << driver_->failureText();
  EXPECT_TRUE(findWindows("^Norvex$", true).empty()) << "a window showed before Insert";
  const auto panel = driver_->openPanelWithInsert();
  ASSERT_TRUE(panel) << driver_->failureText();
  ASSERT_TRUE(driver_->clickCloseButton(*panel));
  ASSERT_EQ(driver_->waitForExit(), std::optional<int>(0)) << driver_->failureText();

  ASSERT_TRUE(uninstall(wine, msi));
  expectNothingLeft(wine, code);
}

TEST_F(ReleaseUnderWine, ANewerVersionReplacesTheInstalledOneAndItsUninstallLeavesNothing) {
  const std::string older = shippedMsi();
  // Windows Installer compares the first three fields of a version only.
  const auto lastDot = kVersion.rfind('.');
  const std::string newerVersion =
      kVersion.substr(0, lastDot + 1) + std::to_string(std::stoi(kVersion.substr(lastDot + 1)) + 1);
  const std::string newer = newerMsi(newerVersion);
  ASSERT_TRUE(fs::exists(newer));
  driver_ = std::make_unique<WineOnXDesktop>();
  WineDesktop& wine = driver_->wine();
  ASSERT_TRUE(install(wine, older));
  ASSERT_TRUE(install(wine, newer));
  std::erase(installed_, older);  // replaced: removing it is the newer one's own removal

  EXPECT_FALSE(uninstallEntry(wine, productCodeOf(older), "DisplayName"))
      << "the older version stayed in Apps & features";
  EXPECT_EQ(uninstallEntry(wine, productCodeOf(newer), "DisplayVersion"),
            std::optional<std::string>(newerVersion));
  EXPECT_TRUE(fs::exists(installFolder() / "norvex.exe"));
  EXPECT_TRUE(fs::exists(shortcut()));

  ASSERT_TRUE(uninstall(wine, newer));
  expectNothingLeft(wine, productCodeOf(newer));
  expectNothingLeft(wine, productCodeOf(older));
}

// Signed with a certificate of the test's own, as a release with a real one
// is: the signature does not keep the program from starting and working.
TEST_F(ReleaseUnderWine, ASignedProgramStartsHiddenAndShowsItsPanelOnInsert) {
  const std::string folder = std::string(NORVEX_WINE_ARTIFACTS) + "/signed";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string cert = folder + "/cert.pem", key = folder + "/key.pem";
  const std::string program = folder + "/norvex.exe";
  const RunResult made = runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                     "-days", "2", "-subj", "/CN=Norvex-test", "-addext",
                                     "extendedKeyUsage=codeSigning", "-keyout", key, "-out", cert});
  ASSERT_EQ(made.status, 0) << made.out;
  fs::copy_file(windowsProgram("zip/norvex.exe"), program);
  const RunResult signing = runProgram(
      {"bash", "-c", "cd \"$0\" && . scripts/lib/windows-release.sh && sign_windows_file \"$1\"",
       NORVEX_SOURCE_DIR, program},
      {.environment = {{"NORVEX_SIGN_CERT", cert}, {"NORVEX_SIGN_KEY", key}}});
  ASSERT_EQ(signing.status, 0) << signing.out;
  ASSERT_NE(signing.out.find("sign: norvex.exe signed"), std::string::npos) << signing.out;

  driver_ = std::make_unique<WineOnXDesktop>([&](WineDesktop&) { return program; });
  ASSERT_TRUE(driver_->keysReachTheProgram()) << driver_->failureText();
  EXPECT_TRUE(findWindows("^Norvex$", true).empty()) << "a window showed before Insert";
  const auto panel = driver_->openPanelWithInsert();
  ASSERT_TRUE(panel) << driver_->failureText();
  ASSERT_TRUE(driver_->clickCloseButton(*panel));
  EXPECT_EQ(driver_->waitForExit(), std::optional<int>(0)) << driver_->failureText();
}

}  // namespace
}  // namespace norvex::test
