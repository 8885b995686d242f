// scripts/install-deps.sh asked what it would install, through apt's simulation
// (apt-get -s), on stand-in systems: a dpkg database that is empty (a fresh
// machine, so the whole dependency closure shows) or holds a desktop's PipeWire
// packages. dpkg and apt read the stand-in database through DPKG_ADMINDIR and
// APT_CONFIG; the machine's own packages are never touched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/setup/command.h"

namespace norvex::setup {
namespace {

// An installed package of the stand-in system, with its relations ("Depends: x").
struct StandInPackage {
  std::string name;
  std::string relations;
};

class StandInSystem {
 public:
  explicit StandInSystem(const std::vector<StandInPackage>& installed) {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvex-dpkg.XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(dir_ + "/info");
    std::filesystem::create_directories(dir_ + "/updates");
    std::ofstream status(dir_ + "/status");
    for (const StandInPackage& p : installed) {
      status << "Package: " << p.name << "\nStatus: install ok installed\nPriority: optional\n"
             << "Section: misc\nMaintainer: Nobody <nobody@example.org>\nArchitecture: all\n"
             << "Version: 1.0\n"
             << (p.relations.empty() ? "" : p.relations + "\n")
             << "Description: stand-in for the test\n\n";
    }
    // No cache files: they would be written next to the machine's own.
    std::ofstream(dir_ + "/apt.conf")
        << "Dir::State::status \"" << dir_ << "/status\";\n"
        << "Dir::State::extended_states \"" << dir_ << "/extended_states\";\n"
        << "Dir::Cache::pkgcache \"\";\n"
        << "Dir::Cache::srcpkgcache \"\";\n"
        << "Debug::NoLocking \"true\";\n";
  }
  ~StandInSystem() { std::filesystem::remove_all(dir_); }

  CommandResult run(const std::string& command) const {
    return runCommand("DPKG_ADMINDIR=" + shellQuote(dir_) +
                      " APT_CONFIG=" + shellQuote(dir_ + "/apt.conf") + " " + command);
  }
  CommandResult installDeps(const std::string& arguments) const {
    return run("bash " + shellQuote(NORVEX_INSTALL_DEPS) + " --simulate " + arguments);
  }

 private:
  std::string dir_;
};

// Package names on apt's simulation lines of one kind ("Inst", "Remv").
std::set<std::string> simulated(const std::string& output, const std::string& action) {
  std::set<std::string> names;
  for (const std::string& line : lines(output)) {
    if (line.rfind(action + " ", 0) != 0) continue;
    const std::size_t start = action.size() + 1;
    names.insert(line.substr(start, line.find(' ', start) - start));
  }
  return names;
}

// Servers (X, sound, message bus), Wine and emulators: nothing that building and
// running Norvex needs, and nothing a user's desktop should get from it.
bool isServerWineOrEmulator(const std::string& package) {
  static const std::regex pattern(
      "xvfb|xserver-.*|xwayland|weston|xnest|x11vnc|tigervnc-.*|"
      "pulseaudio|pipewire|pipewire-bin|pipewire-pulse|pipewire-audio|wireplumber|jackd2?|"
      "dbus|dbus-daemon|dbus-user-session|dbus-x11|"
      "wine|wine32|wine64|wine-.*|libwine|qemu-.*|dosbox.*|box64|mame");
  return std::regex_match(package, pattern);
}

std::set<std::string> serversWineAndEmulators(const std::set<std::string>& packages) {
  std::set<std::string> found;
  for (const std::string& p : packages)
    if (isServerWineOrEmulator(p)) found.insert(p);
  return found;
}

const std::vector<StandInPackage> kFreshMachine{};
// Debian 12's GNOME: gnome-core needs pipewire-audio, which conflicts with pulseaudio.
const std::vector<StandInPackage> kGnomeDesktop{
    {"gnome-core", "Depends: pipewire-audio"},
    {"pipewire-audio", "Depends: pipewire-pulse\nConflicts: pulseaudio"},
    {"pipewire-pulse", ""}};
// PipeWire for ALSA programs only, without its PulseAudio service.
const std::vector<StandInPackage> kPipeWireWithoutPulse{{"my-desktop", "Depends: pipewire-alsa"},
                                                        {"pipewire-alsa", "Conflicts: pulseaudio"}};

class InstallDeps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runCommand("apt-cache show cmake").exitCode, 0)
        << "apt has no package lists; run apt-get update";
  }
};

struct GroupCase {
  std::string groups;
  std::set<std::string> pulledIn;  // among the packages apt would install
  // The servers, Wine and emulators among them: none for the build group; for the
  // others, at least these, which shows the check would catch them.
  std::set<std::string> flagged;
};

TEST_F(InstallDeps, EachGroupOnAFreshMachinePullsInWhatItNeedsAndNoMore) {
  const std::vector<GroupCase> cases{
      // What scripts/run.sh installs: a compiler, libraries, a font; no server.
      {"build",
       {"g++", "cmake", "ninja-build", "pkg-config", "libglfw3-dev", "libimgui-dev", "libpulse-dev",
        "libxi-dev", "libsystemd-dev", "zlib1g-dev", "fonts-roboto", "libgtest-dev",
        "libyaml-cpp-dev", "nlohmann-json3-dev"},
       {}},
      {"build test",
       {"xvfb", "openbox", "trayer", "xdotool", "imagemagick", "lintian", "pulseaudio",
        "pulseaudio-utils", "weston", "xwayland", "dbus-daemon", "msitools", "openssl"},
       {"xvfb", "pulseaudio", "weston", "xwayland", "dbus-daemon"}},
      {"build windows",
       {"g++-mingw-w64-x86-64", "wine", "wine64", "zip", "wixl", "osslsigncode"},
       {"wine", "wine64"}},
  };
  const StandInSystem fresh(kFreshMachine);
  for (const GroupCase& c : cases) {
    SCOPED_TRACE("groups: " + c.groups);
    const CommandResult result = fresh.installDeps(c.groups);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::set<std::string> installed = simulated(result.output, "Inst");
    for (const std::string& p : c.pulledIn) EXPECT_TRUE(installed.count(p)) << p << " missing";
    const std::set<std::string> found = serversWineAndEmulators(installed);
    if (c.flagged.empty()) {
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    } else {
      for (const std::string& p : c.flagged) EXPECT_TRUE(found.count(p)) << p << " not flagged";
    }
    EXPECT_TRUE(simulated(result.output, "Remv").empty()) << result.output;
  }
}

// Debian 12 has LWJGL 2, Debian 13 not: the test group brings it, with a JDK for
// the game window built on it, only where apt knows it, and says so elsewhere.
TEST_F(InstallDeps, TheTestGroupBringsLwjglWithAJdkWhereTheDistributionHasIt) {
  const bool distributionHasIt =
      runCommand("apt-cache show --no-all-versions liblwjgl-java | grep -q '^Package:'").exitCode ==
      0;
  const CommandResult result = StandInSystem(kFreshMachine).installDeps("build test");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::set<std::string> installed = simulated(result.output, "Inst");
  // LWJGL's library links the desktop Java runtime's libjawt.so, which the
  // headless one lacks.
  for (const char* p :
       {"liblwjgl-java", "liblwjgl-java-jni", "default-jdk-headless", "default-jre"})
    EXPECT_EQ(installed.count(p), distributionHasIt ? 1u : 0u) << p;
  EXPECT_EQ(result.output.find("not in this distribution") == std::string::npos, distributionHasIt)
      << result.output;
}

TEST_F(InstallDeps, TheTestsSoundServerIsPulseAudioOnlyWherePipeWiresServiceIsMissing) {
  struct SoundCase {
    std::string name;
    std::vector<StandInPackage> system;
    bool wantsPulseAudio;
  };
  const std::vector<SoundCase> cases{{"fresh machine", kFreshMachine, true},
                                     {"GNOME desktop", kGnomeDesktop, false}};
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = StandInSystem(c.system).installDeps("build test windows");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::set<std::string> installed = simulated(result.output, "Inst");
    EXPECT_EQ(installed.count("pulseaudio"), c.wantsPulseAudio ? 1u : 0u);
    EXPECT_TRUE(installed.count("pulseaudio-utils"));  // pactl talks to either server
    EXPECT_TRUE(simulated(result.output, "Remv").empty()) << result.output;
  }
}

TEST_F(InstallDeps, StopsInsteadOfRemovingAConflictingPackage) {
  const StandInSystem system(kPipeWireWithoutPulse);
  // The conflict is real: plain apt would take the desktop away for pulseaudio.
  const CommandResult plain =
      system.run("apt-get install -s -q --no-install-recommends pulseaudio");
  EXPECT_EQ(simulated(plain.output, "Remv"), (std::set<std::string>{"my-desktop", "pipewire-alsa"}))
      << plain.output;

  const CommandResult ours = system.installDeps("test");
  EXPECT_NE(ours.exitCode, 0);
  EXPECT_TRUE(simulated(ours.output, "Remv").empty()) << ours.output;
  EXPECT_NE(ours.output.find("remove is disabled"), std::string::npos) << ours.output;
  // And says what to do.
  EXPECT_NE(ours.output.find("nothing was installed and nothing was removed"), std::string::npos)
      << ours.output;
  EXPECT_NE(ours.output.find("install pipewire-pulse"), std::string::npos) << ours.output;
}

TEST_F(InstallDeps, ListsWhatTheAskedGroupsMissOnThisSystem) {
  std::vector<StandInPackage> system = kGnomeDesktop;
  system.push_back({"xvfb", ""});
  const CommandResult result =
      StandInSystem(system).run("bash " + shellQuote(NORVEX_INSTALL_DEPS) + " --list test");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<std::string> listed = lines(result.output);
  const std::set<std::string> names(listed.begin(), listed.end());
  EXPECT_TRUE(names.count("openbox"));
  EXPECT_TRUE(names.count("pulseaudio-utils"));
  EXPECT_FALSE(names.count("xvfb")) << "already installed";
  EXPECT_FALSE(names.count("pulseaudio")) << "PipeWire's service is installed";
  EXPECT_FALSE(names.count("cmake")) << "the build group was not asked for";
}

}  // namespace
}  // namespace norvex::setup
