#include "platform/diagnostics.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace norvex {
namespace {

constexpr const char* kPrefix = "norvex: ";
FatalMessageSink fatalMessageSink = nullptr;
std::atomic<bool> ending{false};

void reportFormatted(Severity severity, const char* format, va_list args) {
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  // One write per line, so lines from several threads never interleave.
  std::fprintf(stderr, "%s%s\n", kPrefix, message);
  if (severity == Severity::fatal && fatalMessageSink) fatalMessageSink(message);
}

}  // namespace

void report(Severity severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  reportFormatted(severity, format, args);
  va_end(args);
}

void exitWithError(ExitCode code, const char* format, ...) {
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  va_list args;
  va_start(args, format);
  reportFormatted(Severity::fatal, format, args);
  va_end(args);
  std::fflush(stderr);
  std::_Exit(code);
}

void setFatalMessageSink(FatalMessageSink sink) {
  fatalMessageSink = sink;
}

}  // namespace norvex
