/*
 * Formats printf-style messages into text and routes them. hidStepPrint picks standard output or
 * the debugger output at compile time through HidEdition, while hidNotice and hidDumpReply use the
 * debugger output alone.
 */
#include "device/hid/step_output.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "device/hid/hid_edition.h"
#include "platform/debug_sink.h"

namespace {

std::string formatLine(const char* format, va_list args) {
  char buffer[512];
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return {};
  // vsnprintf returns the length the whole text would need, so a 600-character line gives 600
  // though only 511 were stored; the clamp keeps the string inside the buffer.
  return std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

void hidStepPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = formatLine(format, args);
  va_end(args);
  if constexpr (HidEdition::kStepErrorsToStdout) {
    fputs(line.c_str(), stdout);
    fflush(stdout);
  } else {
    plat::debugOutput(line);
  }
}

void hidNotice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = formatLine(format, args);
  va_end(args);
  plat::debugOutput(line);
}

void hidDumpReply(const uint8_t* data, int length, bool withhold) {
  if (!plat::debugEnabled() || data == nullptr || length <= 0) return;
  if (withhold) {
    plat::debugPrintf("(%d bytes withheld)\n", length);
    return;
  }
  std::string text;
  char hex[4];
  for (int i = 0; i < length; ++i) {
    snprintf(hex, sizeof hex, "%02x ", data[i]);
    text += hex;
    if ((i + 1) % 8 == 0) text += "  ";
    if ((i + 1) % 16 == 0) text += "\n";
  }
  text += "\n";
  plat::debugOutput(text);
}
