// The module's log: debug lines to the debugger output, error lines to the
// daily "pkcs11" file below $HOME/AppData/LocalLow/Corvik/log, trace lines
// nowhere (the level is fixed at error).
#pragma once

namespace qeln::base {

// None of them throws: a line that cannot be written is dropped, so every
// entry point may log before or outside its catch barrier.
void logDebug(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
void logTrace(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// The module's unload: closes the daily file; later lines to it are dropped.
void closeLog() noexcept;

// The log level in force: 1 error, 8 debug, 16 trace.
int logLevel() noexcept;

}  // namespace qeln::base
