// The debugger-output stand-in (OutputDebugString). Silent by default;
// LUMORA_DEBUG=stderr or LUMORA_DEBUG=file:<path> (a file created 0600) makes
// it write, and tests can capture it. Never writes to stdout: a PKCS#11 host
// owns its stdout.
#pragma once
#include <cstdarg>
#include <functional>
#include <string_view>

namespace plat {

void debugOutput(std::string_view text);
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugVPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// True when something listens (a capture or LUMORA_DEBUG); callers skip
// expensive formatting otherwise.
bool debugEnabled();

using DebugCapture = std::function<void(std::string_view)>;
void setDebugCaptureForTest(DebugCapture capture);

}  // namespace plat
