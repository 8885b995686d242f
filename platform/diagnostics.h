#pragma once

// The one sink for every message the program has for its user. Each line goes
// to stderr with one prefix; a fatal one also goes to the fatal-message sink,
// which a desktop without a console (Windows) sets to show a message box.

namespace norvex {

enum class Severity { warning, fatal };

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void report(Severity severity, const char* format, ...);

using FatalMessageSink = void (*)(const char* message);
// Set once at start-up, before any worker runs.
void setFatalMessageSink(FatalMessageSink sink);

}  // namespace norvex
