// The PKCS#11 module's log for the fuzz targets that take object model
// sources without the module: every line is formatted, so a bad argument
// still shows, and then dropped.
#include <cstdarg>
#include <cstdio>

#include "pkcs11/log/log_facade.h"

namespace qeln::base {

namespace {
void format(const char* fmt, va_list ap) noexcept {
  char line[4096];
  vsnprintf(line, sizeof line, fmt, ap);
}
}  // namespace

void logDebug(const char* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  format(fmt, ap);
  va_end(ap);
}
void logError(const char* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  format(fmt, ap);
  va_end(ap);
}
void logTrace(const char* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  format(fmt, ap);
  va_end(ap);
}
void closeLog() noexcept {}
int logLevel() noexcept { return 1; }

}  // namespace qeln::base
