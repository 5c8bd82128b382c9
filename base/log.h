// The log: one file per day below a folder per month
// (dir/YYYY-MM/name_YYYY-MM-DD.log), each line prefixed with the time
// stamp, the time-zone text, a level letter and the process and thread ids.
// Writes are serialised by one log mutex, which also guards the daily
// reopening.
#pragma once
#include <stdarg.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum QVLogStatus {
  QV_LOG_NO_CELL = 5001,
  QV_LOG_NO_MEMORY = 5002,
  QV_LOG_NO_FOLDER = 5005,
  QV_LOG_ALREADY_OPEN = 5007,
  QV_LOG_CANNOT_OPEN = 5008,
};

// Level bits; the lowest set bit of a line's level picks its letter
// (1 "F", 2 "E", 4 "W", 8 "I", none of these "D").
enum QVLogLevel { QV_LOG_FATAL = 1, QV_LOG_ERROR = 2, QV_LOG_WARNING = 4, QV_LOG_INFO = 8, QV_LOG_DEBUG = 16 };

typedef struct QVLogContext QVLogContext;

// Null when dir or name is null, dir does not exist, or the month folder or
// the file cannot be made.
QVLogContext* QVLog_Open(const char* dir, const char* name, int level);
// A line is written when level <= the context's level. The cell holds the
// caller's context pointer, which the first line of a new day replaces.
int QVLog_Write(QVLogContext** cell, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
int QVLog_VWrite(QVLogContext** cell, int level, const char* format, va_list args);
int QVLog_Close(QVLogContext* context);

int QVLog_OpenGlobal(const char* dir, const char* name, int level);
void QVLog_WriteGlobal(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void QVLog_CloseGlobal(void);
// The toolkit's clean-up: closes the global log, the context retired by the
// last daily reopening and the debug file, and frees the shared cells' text.
void QVLog_Shutdown(void);

void QV_LOG_DEBUG_Initialize(void);
// The debug stream, or standard error when none was set up.
FILE* QVLog_GetDebugStream(void);

// The path of the context's current file (for tests and diagnostics).
const char* QVLog_GetPath(const QVLogContext* context);

#ifdef __cplusplus
}
#endif
