#include "log_facade.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "crypto/toolkit.h"
#include "platform/debug_sink.h"
#include "platform/lasting.h"
#include "platform/paths.h"

namespace qeln::base {

namespace {

enum Level { kError = 1, kDebug = 8, kTrace = 16 };

bool fileReadable(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  fclose(f);
  return true;
}

// The log holder: the toolkit replaces the context in the cell when the day
// changes, so writers always pass the cell.
struct Logger {
  QVLogContext* context = nullptr;
  int level = kError;

  Logger() {
    const std::string baseDir = plat::profilePath("\\AppData\\LocalLow\\Corvik");
    const std::string logDir = baseDir + "/log";
    plat::makeDirectories(logDir);
    // The marker files are looked at, but the level stays at error.
    if (fileReadable(baseDir + "/corvik.info")) level = kDebug;
    if (fileReadable(baseDir + "/corvik.debug")) level = kTrace;
    level = kError;
    if (g_QVBaseApi.logOpen != nullptr) context = g_QVBaseApi.logOpen(logDir.c_str(), "pkcs11", kError);
  }
};

Logger& getLogger() {
  static plat::Lasting<Logger> logger;
  return *logger;
}

// Null when the logger could not be set up (no memory for its folder names).
Logger* loggerOrNull() noexcept {
  try {
    return &getLogger();
  } catch (...) {
    return nullptr;
  }
}

void writeFile(int level, const char* format, va_list ap) noexcept {
  Logger* l = loggerOrNull();
  if (l == nullptr || l->level < level || l->context == nullptr || g_QVBaseApi.logVWrite == nullptr) return;
  g_QVBaseApi.logVWrite(&l->context, level, format, ap);
}

void writeDebugSink(const char* format, va_list ap) noexcept {
  try {
    if (!plat::debugEnabled()) return;
    char line[1024];
    vsnprintf(line, sizeof line, format, ap);
    plat::debugOutput(line);
  } catch (...) {
  }
}

}  // namespace

void closeLog() noexcept {
  Logger* l = loggerOrNull();
  if (l == nullptr || l->context == nullptr || g_QVBaseApi.logClose == nullptr) return;
  // Emptied before the close, which takes the toolkit's log lock: a writer
  // already inside the toolkit finishes first, a later one finds no context.
  QVLogContext* context = l->context;
  l->context = nullptr;
  g_QVBaseApi.logClose(context);
}

int logLevel() noexcept {
  Logger* l = loggerOrNull();
  return l != nullptr ? l->level : kError;
}

void logDebug(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  va_list forFile;
  va_copy(forFile, ap);
  writeFile(kDebug, format, forFile);
  va_end(forFile);
  writeDebugSink(format, ap);
  va_end(ap);
}

void logError(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  writeFile(kError, format, ap);
  va_end(ap);
}

void logTrace(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  writeFile(kTrace, format, ap);
  va_end(ap);
}

}  // namespace qeln::base
