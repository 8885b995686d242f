// The Windows release beside the zip, read on Linux: the MSI scripts/build-windows.sh
// makes (per user, its files, shortcut and Apps & features entry, and the codes
// that make a newer version replace an older one), the signing of norvex.exe and
// the MSI with a throw-away certificate, and the winget and Scoop manifests.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "resources/version.h"
#include "tests/setup/command.h"

namespace norvex::setup {
namespace {

namespace fs = std::filesystem;

// These paths come in as compile-time definitions from the build, so the tests read the artifacts
// that this build made.
const std::string kRepo = NORVEX_SOURCE_DIR;
const std::string kMsi = NORVEX_WINDOWS_MSI;
const std::string kStaging = NORVEX_WINDOWS_STAGING;
const std::string kIcon = NORVEX_WINDOWS_ICON;
const std::string kVersion(norvex::kVersion);

// A function of scripts/lib/windows-release.sh, run from the repository.
CommandResult releaseFunction(const std::string& call, const std::string& environment = "") {
  // The environment assignments stand before bash, so they apply only to that one command. The
  // call sits inside single quotes, so it must not contain a single quote itself. The script is
  // sourced before the call, so its functions are defined in that shell.
  return runCommand("cd " + shellQuote(kRepo) + " && " + environment +
                    " bash -c '. scripts/lib/windows-release.sh && " + call + "'");
}

// One table of the MSI as msiinfo exports it: rows of tab-separated fields,
// after the three header lines.
std::vector<std::vector<std::string>> msiTable(const std::string& msi, const std::string& table) {
  // A failed export is recorded as a test failure, but its output is still parsed, which gives
  // rows that later checks reject.
  const CommandResult exported = runCommand("msiinfo export " + shellQuote(msi) + " " + table);
  EXPECT_EQ(exported.exitCode, 0) << exported.output;
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> all = lines(exported.output);
  // An export of three lines or fewer gives no rows.
  for (std::size_t i = 3; i < all.size(); ++i) {
    std::vector<std::string> fields;
    std::string line = all[i];
    // A carriage return from a CRLF line end is dropped, so the last field compares equal to the
    // plain value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t at = 0, tab;
    while ((tab = line.find('\t', at)) != std::string::npos) {
      fields.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    // The text after the last tab is always added: a line with n tabs gives n + 1 fields, and an
    // empty line gives one empty field.
    fields.push_back(line.substr(at));
    rows.push_back(fields);
  }
  return rows;
}

std::map<std::string, std::string> msiProperties(const std::string& msi) {
  std::map<std::string, std::string> properties;
  for (const auto& row : msiTable(msi, "Property"))
    if (row.size() == 2) properties[row[0]] = row[1];
  return properties;
}

std::string sha256Of(const std::string& path) {
  const CommandResult sum = runCommand("sha256sum " + shellQuote(path));
  // sha256sum prints the 64 lowercase hex digits of the digest first, then the path.
  return sum.output.substr(0, 64);
}

std::string upper(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
  // which is undefined.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each test's own folder, emptied: the tests run side by side, each in a
// process of its own.
std::string freshFolder() {
  // current_test_info is only set while a test runs, so this must be called from a test body or
  // its SetUp.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder = std::string(NORVEX_SETUP_ARTIFACTS) + "/windows-release/" +
                             test->test_suite_name() + "." + test->name();
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

class WindowsRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here reads the MSI that the release build already made; none of them builds it.
    ASSERT_TRUE(fs::exists(kMsi)) << kMsi << " is made by scripts/build-windows.sh";
    folder_ = freshFolder();
  }

  // An MSI of the same files at another version, as a later release's.
  std::string msiAtVersion(const std::string& version) {
    const std::string out = folder_ + "/norvex-" + version + ".msi";
    // The path is returned even when the build fails; the failure is recorded here, and the
    // caller's table reads then fail as well.
    const CommandResult built =
        releaseFunction("build_msi " + kStaging + " " + kIcon + " " + version + " " + out);
    EXPECT_EQ(built.exitCode, 0) << built.output;
    return out;
  }

  std::string folder_;
};

TEST_F(WindowsRelease, TheMsiInstallsForOneUserWithoutAdministrator) {
  const auto properties = msiProperties(kMsi);
  // A missing ALLUSERS property keeps the default per-user install.
  EXPECT_EQ(properties.count("ALLUSERS"), 0u) << "ALLUSERS asks for a machine-wide install";
  EXPECT_EQ(properties.at("ProductName"), "Norvex");
  EXPECT_EQ(properties.at("ProductVersion"), kVersion);
  EXPECT_EQ(properties.at("Manufacturer"), "Norvex");
  EXPECT_EQ(properties.at("ARPPRODUCTICON"), "NorvexIcon");
  // Its size in Apps & features: the four files, in kilobytes.
  std::uintmax_t bytes = 0;
  for (const char* name : {"norvex.exe", "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"})
    bytes += fs::file_size(kStaging + "/" + name);
  const long kilobytes = std::stol(properties.at("ARPSIZE"));
  // ARPSIZE must cover all four files and stay below 16 KiB above their total. For 1,000,000
  // bytes, 977 KB gives 1,000,448, which passes; 976 KB gives 999,424, which fails.
  EXPECT_GE(kilobytes * 1024, long(bytes));
  EXPECT_LT(kilobytes * 1024, long(bytes) + 4 * 4096);

  // The summary's word count: compressed files, no elevated privileges (bit 3).
  const CommandResult summary = runCommand("msiinfo suminfo " + shellQuote(kMsi));
  std::smatch source;
  ASSERT_TRUE(std::regex_search(summary.output, source, std::regex("Source: (\\d+)")))
      << summary.output;
  // The number after "Source:" is the word count; 8 is bit 3. A value of 10 (8 + 2) passes, and 2
  // fails.
  EXPECT_TRUE(std::stoi(source[1]) & 8) << "the package asks for administrator rights";
}

TEST_F(WindowsRelease, TheMsiPutsTheFilesInTheUsersProgramsAndAShortcutInTheStartMenu) {
  // The Directory table's columns are the id, the parent id and the default name.
  std::map<std::string, std::pair<std::string, std::string>> directories;  // id: parent, name
  for (const auto& row : msiTable(kMsi, "Directory"))
    if (row.size() == 3) directories[row[0]] = {row[1], row[2]};
  // The install folder's path up to the root: LocalAppDataFolder\Programs\Norvex.
  std::vector<std::string> path;
  // Walks from INSTALLDIR to its parents, putting each name in front, and stops at an empty parent
  // or an id that is not in the table. LocalAppDataFolder is listed by its id rather than by its
  // default name.
  for (std::string id = "INSTALLDIR"; !id.empty() && directories.count(id);
       id = directories[id].first)
    path.insert(path.begin(), id == "LocalAppDataFolder" ? id : directories[id].second);
  EXPECT_EQ(path,
            (std::vector<std::string>{"SourceDir", "LocalAppDataFolder", "Programs", "Norvex"}));

  std::set<std::string> files;
  for (const auto& row : msiTable(kMsi, "File"))
    if (row.size() > 2) files.insert(row[2].substr(row[2].find('|') + 1));
  EXPECT_EQ(files, (std::set<std::string>{"norvex.exe", "README.txt", "LICENSE.txt",
                                          "THIRD-PARTY-NOTICES.txt"}));

  const auto shortcuts = msiTable(kMsi, "Shortcut");
  // Exactly one shortcut. Columns 1, 2 and 4 are its folder, its name and its target, in the
  // Shortcut table's order.
  ASSERT_EQ(shortcuts.size(), 1u);
  EXPECT_EQ(shortcuts[0][1], "ProgramMenuFolder");
  EXPECT_EQ(shortcuts[0][2], "Norvex");
  EXPECT_EQ(shortcuts[0][4], "[INSTALLDIR]norvex.exe");
}

// The upgrade code stays; the product code is the version's own, so that
// Windows Installer replaces an older version and refuses the same one again.
TEST_F(WindowsRelease, ANewerVersionHasItsOwnProductCodeAndTheSameVersionTheSame) {
  const auto shipped = msiProperties(kMsi);
  // Rebuilding at the same version must give the same product code, so the code depends only on
  // what build_msi is given, not on when it runs.
  const auto again = msiProperties(msiAtVersion(kVersion));
  const auto newer = msiProperties(msiAtVersion("99.0.0"));
  EXPECT_EQ(again.at("ProductCode"), shipped.at("ProductCode"));
  EXPECT_NE(newer.at("ProductCode"), shipped.at("ProductCode"));
  EXPECT_EQ(newer.at("UpgradeCode"), shipped.at("UpgradeCode"));
  EXPECT_EQ(newer.at("ProductVersion"), "99.0.0");
  // The format is an uppercase GUID in braces, such as {0123ABCD-...-0123456789AB}.
  EXPECT_TRUE(std::regex_match(shipped.at("ProductCode"),
                               std::regex("\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}")))
      << shipped.at("ProductCode");

  // Older versions of the same upgrade code are found and removed; a newer
  // one installed stops the install.
  bool findsOlder = false, findsNewer = false;
  // Column 6 of the Upgrade table is ActionProperty. It must name both the property set when an
  // older version is found and the one set when a newer version is found.
  for (const auto& row : msiTable(kMsi, "Upgrade")) {
    ASSERT_GE(row.size(), 7u);
    EXPECT_EQ(row[0], shipped.at("UpgradeCode"));
    findsOlder |= row[6] == "WIX_UPGRADE_DETECTED";
    findsNewer |= row[6] == "WIX_DOWNGRADE_DETECTED";
  }
  EXPECT_TRUE(findsOlder);
  EXPECT_TRUE(findsNewer);
}

// A certificate of the test's own, for code signing, with its key.
struct ThrowAwayCertificate {
  std::string cert, key;
  std::string environment() const {
    // This is placed before the release function's command, so that signing finds the certificate
    // and key.
    return "NORVEX_SIGN_CERT=" + shellQuote(cert) + " NORVEX_SIGN_KEY=" + shellQuote(key);
  }
};

std::optional<ThrowAwayCertificate> makeCertificate(const std::string& folder, std::string& why) {
  ThrowAwayCertificate made{folder + "/cert.pem", folder + "/key.pem"};
  // -nodes writes the key without a passphrase, so signing needs no prompt. The certificate is
  // valid for two days and carries the code-signing extended key usage.
  const CommandResult result = runCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Norvex-test -addext "
      "extendedKeyUsage=codeSigning -keyout " +
      shellQuote(made.key) + " -out " + shellQuote(made.cert));
  // On failure, openssl's output is handed back through why, so the test's assertion shows it.
  if (result.exitCode != 0) {
    why = result.output;
    return std::nullopt;
  }
  return made;
}

TEST_F(WindowsRelease, WithACertificateBothFilesAreSignedAndWithoutOneTheySayUnsigned) {
  std::string why;
  const auto certificate = makeCertificate(folder_, why);
  ASSERT_TRUE(certificate) << why;
  for (const std::string& file : {kStaging + "/norvex.exe", kMsi}) {
    SCOPED_TRACE(file);
    // Signs a copy, so the shipped exe and MSI stay as they were built for the other tests and for
    // release.
    const std::string copy = folder_ + "/signed-" + fs::path(file).filename().string();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    const CommandResult signing =
        releaseFunction("sign_windows_file " + copy, certificate->environment());
    ASSERT_EQ(signing.exitCode, 0) << signing.output;
    const CommandResult verified =
        runCommand("osslsigncode verify -CAfile " + shellQuote(certificate->cert) + " -in " + copy);
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos)
        << verified.output;

    const std::string unsigned_ = folder_ + "/unsigned-" + fs::path(file).filename().string();
    fs::copy_file(file, unsigned_, fs::copy_options::overwrite_existing);
    // Without the certificate variables the function must still succeed, say that the file stays
    // unsigned, and leave every byte the same, which the two hashes prove.
    const CommandResult left = releaseFunction("sign_windows_file " + unsigned_);
    EXPECT_EQ(left.exitCode, 0) << left.output;
    EXPECT_NE(left.output.find("stays unsigned"), std::string::npos) << left.output;
    EXPECT_EQ(sha256Of(unsigned_), sha256Of(file));
  }
}

// The manifests for the two package managers, against the rules of their
// formats (winget's manifest schema 1.6.0, Scoop's manifest schema).
class StoreManifests : public WindowsRelease {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so folder_ exists and the MSI has already been checked before
    // anything is copied.
    WindowsRelease::SetUp();
    out_ = folder_ + "/manifests";
    // The zip is copied under its versioned release name, because the Scoop URL is expected to
    // name exactly this file.
    zip_ = folder_ + "/norvex-" + kVersion + "-windows-x86_64.zip";
    fs::copy_file(fs::path(kMsi).parent_path() / "norvex-windows.zip", zip_,
                  fs::copy_options::overwrite_existing);
    const CommandResult written =
        releaseFunction("write_store_manifests " + out_ + " " + kBase + " " + kBase + " " +
                        kVersion + " " + kMsi + " " + zip_);
    ASSERT_EQ(written.exitCode, 0) << written.output;
  }

  YAML::Node wingetFile(const std::string& name) {
    // The winget layout is manifests/<lowercase first letter>/<publisher>/<package>/<version>/.
    const std::string path = out_ + "/winget/manifests/n/Norvex/Norvex/" + kVersion + "/" + name;
    EXPECT_TRUE(fs::exists(path)) << path;
    return YAML::LoadFile(path);
  }

  // Names under .invalid never resolve, so the manifests cannot point at a real download.
  static inline const std::string kBase = "https://downloads.norvex.invalid/1.0";
  std::string out_, zip_;
};

TEST_F(StoreManifests, WingetSetNamesTheMsiWithItsHashPerUserAtThisVersion) {
  const std::regex identifier(
      R"([^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7})");
  const std::map<std::string, std::string> types{
      {"Norvex.Norvex.yaml", "version"},
      {"Norvex.Norvex.installer.yaml", "installer"},
      {"Norvex.Norvex.locale.en-US.yaml", "defaultLocale"}};
  for (const auto& [name, type] : types) {
    SCOPED_TRACE(name);
    const YAML::Node manifest = wingetFile(name);
    EXPECT_TRUE(std::regex_match(manifest["PackageIdentifier"].as<std::string>(), identifier));
    EXPECT_EQ(manifest["PackageIdentifier"].as<std::string>(), "Norvex.Norvex");
    EXPECT_EQ(manifest["PackageVersion"].as<std::string>(), kVersion);
    EXPECT_EQ(manifest["ManifestType"].as<std::string>(), type);
    EXPECT_EQ(manifest["ManifestVersion"].as<std::string>(), "1.6.0");
  }
  EXPECT_EQ(wingetFile("Norvex.Norvex.yaml")["DefaultLocale"].as<std::string>(), "en-US");

  const YAML::Node installer = wingetFile("Norvex.Norvex.installer.yaml");
  EXPECT_EQ(installer["Scope"].as<std::string>(), "user");
  const std::string type = installer["InstallerType"].as<std::string>();
  EXPECT_TRUE(type == "wix" || type == "msi") << type;
  // The product code in the manifest must match the MSI's, so it can be used to find the installed
  // product.
  EXPECT_EQ(installer["ProductCode"].as<std::string>(), msiProperties(kMsi).at("ProductCode"));
  ASSERT_TRUE(installer["Installers"].IsSequence());
  ASSERT_EQ(installer["Installers"].size(), 1u);
  const YAML::Node only = installer["Installers"][0];
  EXPECT_EQ(only["Architecture"].as<std::string>(), "x64");
  EXPECT_EQ(only["InstallerUrl"].as<std::string>(),
            kBase + "/" + fs::path(kMsi).filename().string());
  // Both sides are uppercased before comparing, so the manifest's hash may be written in either
  // case.
  EXPECT_EQ(upper(only["InstallerSha256"].as<std::string>()), upper(sha256Of(kMsi)));

  const YAML::Node locale = wingetFile("Norvex.Norvex.locale.en-US.yaml");
  EXPECT_EQ(locale["PackageLocale"].as<std::string>(), "en-US");
  for (const char* required : {"Publisher", "PackageName", "License", "ShortDescription"}) {
    SCOPED_TRACE(required);
    ASSERT_TRUE(locale[required]) << "missing";
    const std::string value = locale[required].as<std::string>();
    // Each required field must be between 2 and 256 characters long.
    EXPECT_GE(value.size(), 2u);
    EXPECT_LE(value.size(), 256u);
  }
}

TEST_F(StoreManifests, ScoopManifestNamesTheZipWithItsHashAndTheProgram) {
  std::ifstream in(out_ + "/scoop/norvex.json");
  ASSERT_TRUE(in) << "no Scoop manifest";
  const nlohmann::json manifest = nlohmann::json::parse(in);
  EXPECT_EQ(manifest.at("version"), kVersion);
  for (const char* required : {"version", "homepage", "license", "description"})
    EXPECT_TRUE(manifest.contains(required)) << required;
  const nlohmann::json& download = manifest.at("architecture").at("64bit");
  EXPECT_EQ(download.at("url"), kBase + "/" + fs::path(zip_).filename().string());
  // Compared as sha256sum prints it, so the Scoop hash must be in lowercase hex.
  EXPECT_EQ(download.at("hash"), sha256Of(zip_));
  EXPECT_EQ(manifest.at("bin"), "norvex.exe");
  ASSERT_TRUE(manifest.at("shortcuts").is_array());
  // The first shortcut is a [target, name] pair.
  EXPECT_EQ(manifest.at("shortcuts")[0], (nlohmann::json{"norvex.exe", "Norvex"}));
}

}  // namespace
}  // namespace norvex::setup
