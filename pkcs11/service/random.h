// C_GenerateRandom's bytes from the toolkit's generator.
#pragma once
#include <cstdint>

#include "pkcs11_api.h"

namespace qeln::service {

// The generator gives at most this much per draw.
constexpr CK_ULONG kRandomChunk = 8192;

// Fills `out` in draws of at most kRandomChunk bytes; a failed draw throws
// CKR_FUNCTION_FAILED.
void generateRandom(uint8_t* out, CK_ULONG length);

}  // namespace qeln::service
