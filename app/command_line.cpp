#include "app/command_line.h"

#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "resources/version.h"

namespace norvex {
namespace {

constexpr const char* kHelpOption = "--help";
constexpr const char* kVersionOption = "--version";
constexpr const char* kUsage = "usage: norvex [--help | --version]";

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  bool help = false, version = false;
  for (const std::string& argument : arguments) {
    if (argument == kHelpOption) {
      help = true;
    } else if (argument == kVersionOption) {
      version = true;
    } else {
      result.action = CommandLineAction::usageError;
      result.unknownArgument = argument;
      return result;
    }
  }
  if (help)
    result.action = CommandLineAction::showHelp;
  else if (version)
    result.action = CommandLineAction::showVersion;
  return result;
}

std::string helpText() {
  return std::string(kUsage) +
         "\n"
         "\n"
         "Clicks the left mouse button for you while you hold it over the game.\n"
         "Starts invisibly: press Insert once, or start norvex again, to show the\n"
         "panel; the toggle key (G by default) switches clicking on and off.\n"
         "\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n";
}

std::string versionText() {
  return "norvex " + std::string(kVersion) + "\n";
}

std::string usageErrorText(const CommandLine& commandLine) {
  return "unknown option '" + commandLine.unknownArgument + "' (" + kUsage + ")";
}

std::optional<int> answerCommandLine(const CommandLine& commandLine, void (*show)(const char*)) {
  switch (commandLine.action) {
    case CommandLineAction::showHelp:
      show(helpText().c_str());
      return kExitOk;
    case CommandLineAction::showVersion:
      show(versionText().c_str());
      return kExitOk;
    case CommandLineAction::usageError:
      report(Severity::fatal, "%s", usageErrorText(commandLine).c_str());
      return kExitUsage;
    case CommandLineAction::run:
      break;
  }
  return std::nullopt;
}

}  // namespace norvex
