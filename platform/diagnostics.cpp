#include "platform/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace norvex {
namespace {

constexpr const char* kPrefix = "norvex: ";
FatalMessageSink fatalMessageSink = nullptr;

}  // namespace

void report(Severity severity, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // One write per line, so lines from several threads never interleave.
  std::fprintf(stderr, "%s%s\n", kPrefix, message);
  if (severity == Severity::fatal && fatalMessageSink) fatalMessageSink(message);
}

void setFatalMessageSink(FatalMessageSink sink) {
  fatalMessageSink = sink;
}

}  // namespace norvex
