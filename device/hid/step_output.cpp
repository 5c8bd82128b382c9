#include "device/hid/step_output.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/debug_sink.h"

void hidPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  plat::debugVPrintf(format, args);
  va_end(args);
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
