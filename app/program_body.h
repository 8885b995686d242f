#pragma once

// The program from its arguments to its exit code, the same on every desktop.

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace norvex {

struct ProgramHost {
  // Shows the help or version text where the user started the program.
  void (*show)(const char* text);
  // The backend's connect function.
  std::optional<Desktop> (*connectDesktop)(std::string& whyNot);
};

// The arguments without the program's name.
int runProgram(const std::vector<std::string>& arguments, const ProgramHost& host);

}  // namespace norvex
