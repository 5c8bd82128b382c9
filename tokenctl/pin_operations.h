// How a PIN travels to the token applet, by the library's PIN mode: 0 plain
// in VERIFY (the only mode the FCI parsing sets, so a PIN change cannot be
// built), 0x80 an RSA PIN block under the IssuerPublicKey, 0x40 the AES
// verification and change blocks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

constexpr uint8_t kPinModePlain = 0x00;
constexpr uint8_t kPinModeRsa = 0x80;
constexpr uint8_t kPinModeAes = 0x40;

constexpr int kPinBlockForVerify = 1;
constexpr int kPinBlockForChange = 2;
constexpr size_t kPinCheckValueLength = 16;
constexpr size_t kMaxPinBlockLength = 128;

// The PIN block of the current PIN mode for `flag`: mode 0x80 the RSA block
// of challenge || PIN (0xF00 when it fails); mode 0x40 the verification
// block (its check value into checkValue) or the change block under
// checkValue; 0xFA0 for any other mode and for a failed AES or random step.
S_RESULT TOOL_EncryptPIN(int flag, const uint8_t challenge[16], const uint8_t* pin, size_t length,
                         uint8_t checkValue[kPinCheckValueLength], uint8_t* block, size_t* blockLength);

// VERIFY: length 0 is the status query (0 while the token answers 63xx);
// otherwise the PIN in the current mode. checkValue (may be null) receives
// the AES check value.
S_RESULT PCSC_VerifyPIN(const uint8_t* pin, size_t length, uint8_t* checkValue);

// PUT_KEY with the change block of the new PIN (a fresh challenge first);
// 0xFA0 in PIN mode 0. checkValue: that of the verification before, or null.
S_RESULT PCSC_UpdatePIN(const uint8_t* pin, size_t length, const uint8_t* checkValue);

}  // namespace tokenctl
