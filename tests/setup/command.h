/*
 * Runs a command through the shell with popen, collecting everything it prints and its exit
 * status; shellQuote turns any text into one shell word for splicing into such commands, and lines
 * splits the collected output for tests to search.
 */
#pragma once

// Runs shell commands for the set-up tests and keeps what they print.

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace norvex::setup {

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error, interleaved
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult result;
  // The parentheses run the command in a subshell, so 2>&1 catches the error output of every part
  // of a compound command, not just the last.
  FILE* pipe = popen(("( " + command + " ) 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

}  // namespace norvex::setup
