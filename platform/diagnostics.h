#pragma once

// The one sink for every message the program has for its user. Each line goes
// to stderr with one prefix; a fatal one also goes to the fatal-message sink,
// which a desktop without a console (Windows) sets to show a message box.
// Process-wide on purpose: any thread, a library's callback and the last
// moments of a failing start may need to say why, and none of them can be
// handed an object to say it through.

#include "platform/exit_codes.h"

namespace norvex {

enum class Severity { warning, fatal };

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void report(Severity severity, const char* format, ...);

// The one way the process ends early, from any thread: a fatal report, then
// the exit code at once, with nothing torn down under the workers. The first
// thread to get here ends the process; any other waits for that.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
[[noreturn]] void
exitWithError(ExitCode code, const char* format, ...);

using FatalMessageSink = void (*)(const char* message);
// Set once at start-up, before any worker runs.
void setFatalMessageSink(FatalMessageSink sink);

}  // namespace norvex
