#pragma once

// What the program's arguments ask for. Read before anything reaches the
// desktop, so that --help and --version work without one.

#include <optional>
#include <string>
#include <vector>

namespace norvex {

enum class CommandLineAction { run, showHelp, showVersion, usageError };

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  std::string unknownArgument;  // the first one not understood, for usageError
};

// The arguments without the program's name. Any argument not understood makes
// the whole line an error, whatever else it holds; --help wins over --version.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string helpText();
std::string versionText();
// One line for report(): what was not understood, and how to call the program.
std::string usageErrorText(const CommandLine& commandLine);

// Answers what the line asks for other than a run: shows the help or version
// text through show, or reports the usage error. The exit code, or empty when
// the program should run.
std::optional<int> answerCommandLine(const CommandLine& commandLine, void (*show)(const char*));

}  // namespace norvex
