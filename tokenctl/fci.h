// The token applet's file control information: the data of its SELECT reply.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

constexpr size_t kFciVersionOffset = 19;
constexpr size_t kFciSlotCountOffset = 20;
constexpr size_t kFciCipherIdOffset = 23;
constexpr uint8_t kMinTokenAppletVersion = 4;
// The host's storage layout has seven key slots.
constexpr uint8_t kMaxKeySlots = 7;

struct Fci {
  uint8_t version = 0;
  uint8_t keySlotCount = 0;  // clamped to kMaxKeySlots
  uint8_t cipherId = 0;      // 0x10 two-key triple DES, 0x20 SEED, 0x40 AES-128
};

// 0 and the fields, or 0xFC2 when the reply is too short or its version is
// below 4 (not a token applet).
S_RESULT parseFci(const uint8_t* data, size_t length, Fci& out);

// TOOL_FCIParsing: parses the last reply's data into the library state (key
// slot count, cipher id, PIN mode 0).
S_RESULT TOOL_FCIParsing();

}  // namespace tokenctl
