// norvex as a process: started without a desktop, run through a whole
// session on one, cut off from its X server, and watched under strace. Its
// clicks on the game while switched on are one of the behaviours every
// desktop shares (tests/behaviours/), run on this desktop by the gui layer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/artifacts.h"
#include "tests/support/clock.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/recorder_window.h"
#include "tests/x11/game_fixture.h"

namespace norvex::test {
namespace {

namespace fs = std::filesystem;

// A display number with neither a socket nor a lock file: no server answers there.
std::string unusedDisplay() {
  for (int number = 400;; ++number) {
    const std::string n = std::to_string(number);
    if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) return ":" + n;
  }
}

constexpr bool kProgramHasWindow = true;

struct MissingDesktop {
  const char* what;
  std::optional<std::string> display;
  const char* said;
};

TEST(ProgramWithoutDesktop, ExitsWithCode2NamingWhatIsMissing) {
  const MissingDesktop cases[] = {
      {"no DISPLAY", std::nullopt, "DISPLAY is not set"},
      {"no X server", unusedDisplay(), "cannot connect to the X server at DISPLAY=:"},
  };
  for (const MissingDesktop& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions options;
    options.environment["DISPLAY"] = c.display;
    ChildProcess norvex({NORVEX_PROGRAM}, options);
    EXPECT_EQ(norvex.waitForExit(), 2);
    const std::vector<std::string> errors = norvex.stderrLines();
    ASSERT_EQ(errors.size(), 1u) << joined(errors);
    EXPECT_NE(errors[0].find(c.said), std::string::npos) << errors[0];
  }
}

class ProgramOnDesktop : public GameOnDesktop {
 protected:
  ProgramOnDesktop() : GameOnDesktop({.sound = true}) {}

  // One Insert once the keyboard hook listens, then the click thread exists
  // (and the window, if the program has one); the toggle key, then a held
  // left button over the game until clicks arrive.
  void runSession(pid_t program, bool hasWindow) {
    const pid_t pid = program;
    ASSERT_TRUE(waitUntil([&] { return keyboardHookListens(pid); }))
        << "the keyboard hook never listened; threads: " << joined(threadNames(pid));
    pressKey("Insert");
    ASSERT_TRUE(waitUntil([&] { return hasThreadNamed(pid, "ClickThread"); }))
        << "one Insert did not open the start gate; threads: " << joined(threadNames(pid));
    if (hasWindow) {
      EXPECT_TRUE(waitUntil([&] {
        return runProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program)})
                   .status == 0;
      })) << "the window appears after Insert";
    }
    pressKey("g");
    ASSERT_NO_FATAL_FAILURE(
        holdUntilTheGameIsClicked(hasWindow ? std::optional<pid_t>(program) : std::nullopt));
    // Only a press that comes after the click thread has seen the game in front starts the sound.
    const std::size_t before = game_->syntheticEvents().size();
    holdButton(1);
    EXPECT_TRUE(game_->waitForSyntheticEvents(before + 6));
    releaseButton(1);
  }
};

// SIGTERM ends the program as closing the panel does, in the middle of a
// burst too: the click in hand finishes, so the game is not left with the
// button down, and the exit code is a clean close's.
TEST_F(ProgramOnDesktop, SigtermEndsItInOrderEvenMidBurst) {
  ChildProcess norvex({NORVEX_PROGRAM});
  ASSERT_NO_FATAL_FAILURE(runSession(norvex.pid(), kProgramHasWindow));
  const std::size_t before = game_->syntheticEvents().size();
  holdButton(1);
  ASSERT_TRUE(game_->waitForSyntheticEvents(before + 4));
  ASSERT_EQ(kill(norvex.pid(), SIGTERM), 0);
  EXPECT_EQ(norvex.waitForExit(), 0) << joined(norvex.stderrLines());
  releaseButton(1);
  const std::vector<ButtonEvent> events = game_->syntheticEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_FALSE(events.back().press) << "the game was left with the button down";
  EXPECT_TRUE(norvex.stderrLines().empty()) << joined(norvex.stderrLines());
}

TEST(ProgramBeforeInsert, EndsOnSigtermOrSigintWithTheCodeOfAClose) {
  TestDesktop desktop;
  desktop.useInThisProcess();
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ChildProcess norvex({NORVEX_PROGRAM});
    ASSERT_TRUE(waitUntil([&] { return hasThreadNamed(norvex.pid(), "KeyboardHookThr"); }));
    ASSERT_EQ(kill(norvex.pid(), signal), 0);
    EXPECT_EQ(norvex.waitForExit(), 0) << joined(norvex.stderrLines());
  }
}

// GLFW's own wait for the map returns at once while any other event is
// queued: the first Insert spun the GUI thread for as long as the window
// manager took to map the panel.
TEST(ProgramWindow, WaitsForAStoppedWindowManagerWithoutSpinningAndShowsOnceItRuns) {
  TestDesktop desktop;
  desktop.useInThisProcess();
  ChildProcess norvex({NORVEX_PROGRAM});
  const pid_t pid = norvex.pid();
  ASSERT_TRUE(waitUntil([&] { return hasThreadNamed(pid, "KeyboardHookThr"); }));
  const pid_t manager = desktop.windowManagerPid();
  ASSERT_GT(manager, 0);
  ASSERT_EQ(kill(manager, SIGSTOP), 0);
  struct Resumed {
    pid_t pid;
    ~Resumed() { kill(pid, SIGCONT); }
  } resumed{manager};
  const auto windowsOfNorvex = [&](bool onlyVisible) {
    std::vector<std::string> argv = {"xdotool", "search", "--pid", std::to_string(pid)};
    if (onlyVisible) argv.insert(argv.begin() + 2, "--onlyvisible");
    return runProgram(argv).status == 0;
  };
  // The window exists, asked to be mapped, before anything waits for the map.
  ASSERT_TRUE(waitUntil([&] { return keyboardHookListens(pid); })) << joined(threadNames(pid));
  pressKey("Insert");
  ASSERT_TRUE(waitUntil([&] { return windowsOfNorvex(false); })) << "no window after one Insert";

  // A bound on the CPU used while waiting, not on how long anything takes. A
  // thread that sleeps on its connection uses next to none; one that spins
  // takes a good share of a core even on a machine busy with other work.
  const double cpuBefore = cpuSeconds(pid);
  const std::int64_t wallBefore = monotonicNs();
  std::this_thread::sleep_for(3s);
  const double cpu = cpuSeconds(pid) - cpuBefore;
  const double wall = double(monotonicNs() - wallBefore) / 1e9;
  EXPECT_LT(cpu, 0.1 * wall) << cpu << " s of CPU in " << wall << " s";
  EXPECT_FALSE(windowsOfNorvex(true)) << "shown with no window manager to map it";

  kill(manager, SIGCONT);
  EXPECT_TRUE(waitUntil([&] { return windowsOfNorvex(true); })) << "the panel never showed";
  EXPECT_TRUE(norvex.running()) << joined(norvex.stderrLines());
}

TEST_F(ProgramOnDesktop, EndsWithAMessageWhenTheXServerGoes) {
  ChildProcess norvex({NORVEX_PROGRAM});
  ASSERT_TRUE(waitUntil([&] { return hasThreadNamed(norvex.pid(), "KeyboardHookThr"); }));
  game_.reset();
  desktop_->stop();
  EXPECT_EQ(norvex.waitForExit(), 1);
  EXPECT_NE(joined(norvex.stderrLines()).find("lost the connection to the X server"),
            std::string::npos)
      << joined(norvex.stderrLines());
}

// One traced call: its name and the text between its parentheses.
struct TracedCall {
  std::string name;
  std::string arguments;
  std::string result;
};

std::vector<TracedCall> tracedCalls(const std::string& trace) {
  static const std::regex line(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(.*)$)");
  std::vector<TracedCall> calls;
  std::istringstream in(trace);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) calls.push_back({match[1], match[2], match[3]});
  }
  return calls;
}

std::string openedPathOf(const TracedCall& open) {
  static const std::regex path(R"(\"([^\"]*)\")");
  std::smatch match;
  return std::regex_search(open.arguments, match, path) ? match[1].str() : "";
}

// A device node opened read-write (Mesa's /dev/udmabuf, a GPU's /dev/dri) is
// not a file the program writes.
bool opensForWriting(const TracedCall& call) {
  if (call.name == "creat") return true;
  static const std::regex writeFlags(R"(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND)");
  if ((call.name != "open" && call.name != "openat") ||
      !std::regex_search(call.arguments, writeFlags))
    return false;
  // A failed open (Debian 13's Mesa tries /dev/udmabuf where there is none) wrote nothing.
  if (call.result.rfind("-1", 0) == 0) return false;
  std::error_code error;
  const fs::file_status status = fs::status(openedPathOf(call), error);
  return !(fs::is_character_file(status) || fs::is_block_file(status));
}

std::string socketPathOf(const TracedCall& connect) {
  static const std::regex path(R"(sun_path=@?\"([^\"]*)\")");
  std::smatch match;
  return std::regex_search(connect.arguments, match, path) ? match[1].str() : "";
}

struct Traced {
  const char* program;
  bool hasWindow;
  bool playsSound;
};

void PrintTo(const Traced& traced, std::ostream* out) {
  *out << fs::path(traced.program).filename().string();
}

class TracedProgram : public ProgramOnDesktop, public ::testing::WithParamInterface<Traced> {};

INSTANTIATE_TEST_SUITE_P(Programs, TracedProgram,
                         ::testing::Values(Traced{NORVEX_PROGRAM, kProgramHasWindow, false},
                                           Traced{NORVEX_SOUND_SESSION, false, true}),
                         [](const auto& info) { return info.index == 0 ? "norvex" : "withSound"; });

// A whole session under strace: no file is opened for writing, and the only
// sockets reached are the X server's, the sound server's and, once the window
// is there, the session bus's (for the tray).
TEST_P(TracedProgram, OpensNothingForWritingAndConnectsOnlyToItsServers) {
  const Traced traced = GetParam();
  const fs::path work = fs::temp_directory_path() / ("norvex-trace-" + std::to_string(getpid()));
  const fs::path trace = work / "trace";
  // A desktop's sound server made its cookie long ago; where none exists yet,
  // libpulse makes one, as it does for every one of its clients.
  const fs::path home = work / "home";
  fs::create_directories(home / ".config/pulse");
  std::ofstream(home / ".config/pulse/cookie") << std::string(256, 'n');
  ProcessOptions options;
  options.environment["HOME"] = home.string();
  options.environment["XDG_CONFIG_HOME"] = std::nullopt;
  std::vector<TracedCall> calls;
  {
    ChildProcess strace({"strace", "-f", "-qq", "-o", trace.string(), "-e",
                         "trace=open,openat,creat,connect", traced.program},
                        options);
    // strace starts short-lived children of its own too: find the one running the program.
    pid_t program = 0;
    ASSERT_TRUE(waitUntil([&] {
      std::istringstream children(readTextFile("/proc/" + std::to_string(strace.pid()) + "/task/" +
                                               std::to_string(strace.pid()) + "/children"));
      for (pid_t child; children >> child;) {
        const std::string command = readTextFile("/proc/" + std::to_string(child) + "/cmdline");
        if (command == std::string(traced.program) + '\0') program = child;
      }
      return program != 0;
    }));
    runSession(program, traced.hasWindow);
    if (traced.playsSound) {
      EXPECT_TRUE(waitUntil([] { return clickSoundStreams() == 0; }));
    }
    // Stopping strace would let its program go on: the program goes first.
    kill(program, SIGTERM);
    EXPECT_TRUE(strace.waitForExit()) << "strace ends with its program";
    EXPECT_TRUE(strace.stderrLines().empty()) << joined(strace.stderrLines());
  }
  calls = tracedCalls(readTextFile(trace));
  fs::remove_all(work);

  const std::string xSocket = "/tmp/.X11-unix/X" + desktop_->display().substr(1);
  const std::string soundSocket = desktop_->pulseServer().substr(std::string("unix:").size());
  const std::string busSocket = desktop_->busAddress().substr(std::string("unix:path=").size());
  std::set<std::string> reached;
  int opens = 0;
  for (const TracedCall& call : calls) {
    if (call.name == "connect") {
      const std::string path = socketPathOf(call);
      EXPECT_TRUE(path == xSocket || path == soundSocket || path == busSocket)
          << "connect(" << call.arguments << ")";
      if (call.result == "0") reached.insert(path);
    } else {
      ++opens;
      EXPECT_FALSE(opensForWriting(call)) << call.name << "(" << call.arguments << ")";
    }
  }
  EXPECT_GT(opens, 0) << "the trace shows the program's opens";
  EXPECT_TRUE(reached.contains(xSocket));
  EXPECT_EQ(reached.contains(soundSocket), traced.playsSound);
  // The tray connects on a thread of its own, maybe after the session's end: only its absence is
  // sure.
  if (!traced.hasWindow) {
    EXPECT_FALSE(reached.contains(busSocket));
  }
}

}  // namespace
}  // namespace norvex::test
