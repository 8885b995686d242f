#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace norvex {

// The Windows desktop of this session, with every service in place. Never
// empty today; whyNot is for the same shape as the other backends.
std::optional<Desktop> connectWin32Desktop(std::string& whyNot);

// Shows a fatal message in a message box and returns once it is dismissed:
// a GUI program has no console to read it on.
void showFatalMessage(const char* message);

// The program's arguments, without its name, in UTF-8: WinMain gets no argv.
std::vector<std::string> commandLineArguments();

// Writes the text to the output the program was started with, where it has
// one (a console or a redirection), and shows it in a message box otherwise.
void showInformation(const char* text);

}  // namespace norvex
