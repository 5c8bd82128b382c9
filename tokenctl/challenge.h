// GET CHALLENGE: random bytes from the token applet, remembered by it as the
// challenge of the next PIN block or authentication.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

constexpr size_t kTokenChallengeLength = 16;

// 00 84 p1 00 length; `length` (1..255) bytes into out. A reply shorter than
// asked is 0xFC4 (out unchanged).
S_RESULT TOOL_GetChallenge(uint8_t p1, size_t length, uint8_t* out);

// The 16-byte challenge (P1 01) of PIN blocks and device authentication.
inline S_RESULT TOOL_GetChallenge16(uint8_t out[kTokenChallengeLength]) {
  return TOOL_GetChallenge(0x01, kTokenChallengeLength, out);
}

}  // namespace tokenctl
