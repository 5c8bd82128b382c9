/*
 * Writes log lines to daily files, for contexts that callers hold in their own cells and for one
 * global context. Each line goes through QVLog_VWrite, which compares today's date with the
 * context's and, when they differ, has reopenForToday put a new context into the cell before the
 * line is formatted. Opening, writing and closing take the one lock in LogState. A separate debug
 * stream is chosen once from the environment, with standard error as the fallback.
 */
#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "base/files.h"
#include "base/time_text.h"
#include "platform/lasting.h"
#include "platform/private_file.h"
#include "platform/process.h"

// dir, name and level are kept so that the daily reopening can repeat the open; date tells when it
// is due.
struct QVLogContext {
  FILE* file = nullptr;
  int level = 0;
  std::string path;
  std::string dir;
  std::string name;
  std::string date;   // YYYY-MM-DD
  std::string month;  // YYYY-MM
};

namespace {

// The lock is recursive because a write that reopens calls QVLog_Open, which takes it again on the
// same thread.
struct LogState {
  std::recursive_mutex lock;      // all writes, reopenings and the shared cells
  std::string timeZone = "(null)";
  QVLogContext* global = nullptr;
  bool globalOpen = false;
  // The context replaced by the latest daily reopening; this one slot serves the global cell and
  // the callers' cells alike.
  QVLogContext* retired = nullptr;
  FILE* debugStream = nullptr;
  std::once_flag debugOnce;
};

LogState& state() {
  static plat::Lasting<LogState> s;  // outlives every static destructor that logs
  return *s;
}

// Call with the log lock held, since writers read timeZone under it.
void storeTimeZone() {
  const char* tz = std::getenv("TZ");
  std::string text = tz != nullptr ? tz : "(null)";
  if (text.size() > 1023) text.resize(1023);
  state().timeZone = text;
}

// Holds ten characters and the terminator. An empty string stands for a failed date call, and
// QVLog_Open rejects it by its length.
std::string today() {
  char date[11];
  return QVTime_GetDate('-', date) != nullptr ? std::string(date) : std::string();
}

// The bits are tested from fatal upwards, so level 6 (error and warning) gives E.
char levelLetter(int level) {
  if (level & QV_LOG_FATAL) return 'F';
  if (level & QV_LOG_ERROR) return 'E';
  if (level & QV_LOG_WARNING) return 'W';
  if (level & QV_LOG_INFO) return 'I';
  return 'D';
}

void destroy(QVLogContext* context) {
  if (context == nullptr) return;
  if (context->file != nullptr) std::fclose(context->file);
  delete context;
}

// The daily reopening, under the log lock: retire the old context and put
// a new one for today into the cell.
int reopenForToday(QVLogContext** cell, const std::string& date) {
  if (cell == nullptr) return QV_LOG_NO_CELL;
  QVLogContext* old = *cell;
  if (old->date == date) return 0;
  QVLogContext* fresh = QVLog_Open(old->dir.c_str(), old->name.c_str(), old->level);
  // The cell still holds the old context here, so the current line is dropped and the next one
  // tries the reopening again.
  if (fresh == nullptr) return QV_LOG_CANNOT_OPEN;
  // Must come before the slot is overwritten, or the context retired earlier would leak.
  destroy(state().retired);
  state().retired = old;  // its file stays open until the next reopening
  *cell = fresh;
  return 0;
}

// The first pass only measures, on a copy, because vsnprintf uses up the va_list that the second
// pass needs.
std::string formatMessage(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return std::string();
  // One byte extra for the terminator that vsnprintf writes; the final resize drops it, so a text
  // of 2 characters gets 3 bytes and ends at size 2.
  std::string text(size_t(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(needed));
  return text;
}

}  // namespace

extern "C" {

QVLogContext* QVLog_Open(const char* dir, const char* name, int level) try {
  if (dir == nullptr || name == nullptr || access(dir, F_OK) != 0) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(state().lock);
  std::string date = today();
  if (date.size() != 10) return nullptr;
  auto* context = new (std::nothrow) QVLogContext;
  if (context == nullptr) return nullptr;
  context->level = level;
  context->dir = dir;
  context->name = name;
  context->date = date;
  context->month = date.substr(0, 7);
  std::string folder = context->dir + "/" + context->month;
  // EEXIST counts as success, as another process may make the month folder between the check and
  // the call.
  if (access(folder.c_str(), F_OK) != 0 && QVFile_Mkdir(folder.c_str()) != 0 && errno != EEXIST) {
    delete context;
    return nullptr;
  }
  context->path = folder + "/" + context->name + "_" + date + ".log";
  context->file = plat::openPrivateAppend(context->path.c_str(), true);
  if (context->file == nullptr) {
    delete context;
    return nullptr;
  }
  storeTimeZone();
  return context;
} catch (...) {
  return nullptr;
}

// Levels are compared as plain numbers: a context of level 4 takes 1 to 4 and drops 8. A dropped
// line returns 0, just like a written one.
int QVLog_VWrite(QVLogContext** cell, int level, const char* format, va_list args) try {
  if (cell == nullptr || *cell == nullptr || format == nullptr) return 0;
  LogState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // The cell's owner may have closed it meanwhile.
  if (*cell == nullptr || level > (*cell)->level) return 0;
  std::string date = today();
  if (date != (*cell)->date) {
    int status = reopenForToday(cell, date);
    if (status != 0) return status;
  }
  // Read again from the cell, because the reopening may have replaced the context.
  QVLogContext* context = *cell;
  char stamp[20];
  if (QVTime_GetTimestamp('/', ' ', ':', stamp) == nullptr) stamp[0] = '\0';
  char ids[64];
  std::snprintf(ids, sizeof ids, "|%c|PID(%u)|TID(%u)|", levelLetter(level), plat::currentProcessId(),
                plat::currentThreadId());
  // The whole line is built before the file is touched, so running out of memory here leaves no
  // partial line behind.
  std::string line = std::string(stamp) + " " + s.timeZone + ids + formatMessage(format, args);
  if (context->file != nullptr) {
    std::fseek(context->file, 0, SEEK_END);
    std::fprintf(context->file, "%s\n", line.c_str());
    // Without the flush, the latest lines would be lost in the stream's buffer if the process were
    // killed.
    std::fflush(context->file);
  }
  return 0;
} catch (...) {
  return QV_LOG_NO_MEMORY;
}

int QVLog_Write(QVLogContext** cell, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int status = QVLog_VWrite(cell, level, format, args);
  va_end(args);
  return status;
}

// Takes the pointer and not the cell, so the caller must null its cell itself before anything
// writes through it again.
int QVLog_Close(QVLogContext* context) {
  std::lock_guard<std::recursive_mutex> hold(state().lock);
  destroy(context);
  return 0;
}

// The text belongs to the context and ends with it; after a daily reopening, ask again with the
// cell's new context.
const char* QVLog_GetPath(const QVLogContext* context) { return context ? context->path.c_str() : nullptr; }

int QVLog_OpenGlobal(const char* dir, const char* name, int level) {
  LogState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (s.globalOpen) return QV_LOG_ALREADY_OPEN;
  QVLogContext* context = QVLog_Open(dir, name, level);
  if (context == nullptr) return QV_LOG_CANNOT_OPEN;
  s.global = context;
  s.globalOpen = true;
  return 0;
}

void QVLog_WriteGlobal(int level, const char* format, ...) {
  LogState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!s.globalOpen) return;
  va_list args;
  va_start(args, format);
  // Passing the address of s.global lets the daily reopening replace the global context in place.
  QVLog_VWrite(&s.global, level, format, args);
  va_end(args);
}

void QVLog_CloseGlobal(void) {
  LogState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  destroy(s.retired);
  s.retired = nullptr;
  destroy(s.global);
  s.global = nullptr;
  s.globalOpen = false;
}

void QVLog_Shutdown(void) {
  LogState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  QVLog_CloseGlobal();
  // Standard error belongs to the process, so it must stay open.
  if (s.debugStream != nullptr && s.debugStream != stderr) std::fclose(s.debugStream);
  s.debugStream = nullptr;  // the debug set-up runs once: standard error from now on
  // The swap moves the old text into the temporary, which frees it at the end of the statement; an
  // assignment could keep the memory.
  std::string("(null)").swap(s.timeZone);
}

void QV_LOG_DEBUG_Initialize(void) {
  LogState& s = state();
  std::call_once(s.debugOnce, [&s] {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // Set first, so that the early returns below leave a usable stream.
    s.debugStream = stderr;
    const char* path = std::getenv("QV_DEBUG_PATH");
    const char* file = std::getenv("QV_DEBUG_FILE");
    if (path == nullptr || file == nullptr) return;
    if (access(path, F_OK) != 0) {
      char date[11], time[9];
      std::fprintf(stderr, "[%s %s][DEBUG][%s %s(%d)]: %s\n", QVTime_GetDate('-', date) ? date : "",
                   QVTime_GetTime(':', time) ? time : "", "..\\..\\..\\base\\src\\QVLog", "QV_LOG_DEBUG_Initialize",
                   329, (std::string("Couldn't access directory : ") + path).c_str());
      return;
    }
    std::string name = std::string(path) + "/" + file + ".log";
    FILE* stream = plat::openPrivateAppend(name.c_str(), true);
    s.debugStream = stream != nullptr ? stream : stderr;
    storeTimeZone();
  });
}

FILE* QVLog_GetDebugStream(void) {
  FILE* stream = state().debugStream;
  return stream != nullptr ? stream : stderr;
}

}  // extern "C"
