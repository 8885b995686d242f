#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace norvex {

// The process's Win32 backend; created on first use and never destroyed.
Platform& win32Platform();

// Shows a fatal message in a message box and returns once it is dismissed:
// a GUI program has no console to read it on.
void showFatalMessage(const char* message);

// The program's arguments, without its name, in UTF-8: WinMain gets no argv.
std::vector<std::string> commandLineArguments();

// Writes the text to the output the program was started with, where it has
// one (a console or a redirection), and shows it in a message box otherwise.
void showInformation(const char* text);

}  // namespace norvex
