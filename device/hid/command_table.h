// The table of prepared requests: header, parameter rule and flags per
// command id.
#pragma once
#include <cstdint>

#include "device/hid/hid_protocol.h"

enum class ParameterRule : uint8_t {
  None,
  CallerHeader,      // the caller's 63 bytes become bytes 1..63
  Bytes,             // up to `paramBytes` of the caller's bytes from byte 6
  ValueByte,         // the caller's first byte to byte 6 when given
  RequiredValueByte, // as ValueByte, the buffer is required
  Value16,           // the caller's first two bytes (little-endian) big-endian to 6..7
  Length,            // the caller's length big-endian to 6..9
  ShortText,         // at most 7 characters and a NUL to 6..13
  SubCode16,         // the caller's 16-bit value becomes the sub-code
};

enum CommandFlag : uint8_t {
  kReceive = 1,
  kSend = 2,
  kCopy = 4,
  kSecond = 8,
  kPoll = 16,
  kNoLimit = 32,
};

struct CommandEntry {
  HidCommandId id;
  uint8_t type;
  uint8_t code;
  uint16_t subCode;
  ParameterRule rule;
  uint8_t paramBytes;
  uint8_t flags;
};

// Null for an id outside the table.
const CommandEntry* findCommand(HidCommandId id);
int commandCount();
