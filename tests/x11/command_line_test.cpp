// norvex's command line, answered before it looks for a desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "resources/version.h"
#include "tests/support/child_process.h"

namespace norvex::test {
namespace {

// The usage line opens the help text and is repeated inside the parentheses of every
// unknown-option error.
constexpr const char* kUsage = "usage: norvex [--help | --version]";

// One run of the program: a label for the trace, the arguments after the program path, and the
// exit code it must give.
struct Invocation {
  const char* what;
  std::vector<std::string> arguments;
  int exitCode;
  // Lines the output must hold, on stdout for a success, on stderr otherwise.
  std::vector<std::string> lines;
};

TEST(ProgramCommandLine, AnswersHelpAndVersionWithoutADesktopAndRefusesAnythingElse) {
  // The version answer is "norvex ", then kVersion.
  const std::string version = "norvex " + std::string(kVersion);
  const Invocation cases[] = {
      {"help",
       {"--help"},
       kExitOk,
       {kUsage, "  --help     show this text and exit", "  --version  show the version and exit"}},
      {"version", {"--version"}, kExitOk, {version}},
      {"help wins over version", {"--version", "--help"}, kExitOk, {kUsage}},
      {"unknown option",
       {"--bogus"},
       kExitUsage,
       {"norvex: unknown option '--bogus' (" + std::string(kUsage) + ")"}},
      {"a word",
       {"Minecraft"},
       kExitUsage,
       {"norvex: unknown option 'Minecraft' (" + std::string(kUsage) + ")"}},
      {"a short option",
       {"-h"},
       kExitUsage,
       {"norvex: unknown option '-h' (" + std::string(kUsage) + ")"}},
      {"help and an unknown option",
       {"--help", "--verbose"},
       kExitUsage,
       {"norvex: unknown option '--verbose' (" + std::string(kUsage) + ")"}},
  };
  // Each case starts a fresh child process, so no case can affect another.
  for (const Invocation& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv{NORVEX_PROGRAM};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProcessOptions options;
    // With DISPLAY cleared, a correct answer shows the program handled these arguments without a
    // desktop.
    options.environment["DISPLAY"] = std::nullopt;
    ChildProcess norvex(argv, options);
    EXPECT_EQ(norvex.waitForExit(), c.exitCode);
    const std::vector<std::string> out = norvex.stdoutLines(), errors = norvex.stderrLines();
    // The exit code picks the streams: "--bogus" gives kExitUsage, so its line is looked for on
    // stderr and stdout must stay empty.
    const std::vector<std::string>& said = c.exitCode == kExitOk ? out : errors;
    const std::vector<std::string>& quiet = c.exitCode == kExitOk ? errors : out;
    // Expected lines may sit anywhere among the output, so help may print more lines than are
    // listed.
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::find(said.begin(), said.end(), line), said.end())
          << "\"" << line << "\" missing from:\n"
          << joined(said);
    }
    // One line for an error, and nothing about the missing desktop.
    if (c.exitCode != kExitOk) {
      EXPECT_EQ(errors.size(), 1u) << joined(errors);
    }
    // The other stream must be empty in every case.
    EXPECT_TRUE(quiet.empty()) << joined(quiet);
  }
}

}  // namespace
}  // namespace norvex::test
