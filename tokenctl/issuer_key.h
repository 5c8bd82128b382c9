// The token's IssuerPublicKey (data object 01 F0, a 134-byte PublicKeyBlob):
// the RSA key under which session keys and RSA PIN blocks travel.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

constexpr size_t kIssuerKeyLength = 134;

// GET DATA 01 F0 Le 86; the exchange's S_RESULT (0xFC4 for a short reply).
S_RESULT TOOL_ReadIssuerPublicKey(std::array<uint8_t, kIssuerKeyLength>& key);

}  // namespace tokenctl
