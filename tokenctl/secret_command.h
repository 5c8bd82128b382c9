// Commands that carry a secret (a PIN or a PIN block) are built in one
// buffer of the library and sent from there; the buffer is overwritten with
// zeros right after the exchange, on success and on failure, so no PIN stays
// in the library's memory after the call.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

constexpr size_t kSecretCommandCapacity = 5 + 255;

// CLA INS P1 P2 Lc data through TOOL_SCardTransmit; 0xF04 for more than 255
// data bytes.
S_RESULT transmitSecret(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data, size_t length);

// The buffer itself, for the tests that check nothing is left in it.
const std::array<uint8_t, kSecretCommandCapacity>& secretCommandBuffer();

// Zeroes the library's reply buffers (raw reply and response data), after a
// reply that carried plain text of a private-key operation.
void wipeReplyBuffers();

}  // namespace tokenctl
