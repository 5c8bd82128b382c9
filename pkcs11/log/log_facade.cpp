#include "log_facade.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug_sink.h"

namespace qeln::base {
int logLevel() { return 1; }
void logDebug(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  plat::debugOutput(line);
}
void logError(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  plat::debugOutput(line);
}
void logTrace(const char*, ...) {}
}  // namespace qeln::base
