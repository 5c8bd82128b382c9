// ARIA rounds on the Galois-field instructions (GFNI with AVX-512 VL/VBMI):
// every ARIA S-box is an affine map around the field inversion, so a
// substitution layer is two instructions once the bytes are grouped by
// S-box, and the diffusion layer is seven byte permutations.
#pragma once
#include <cstdint>

#include "crypto/cipher/aria.h"

namespace qvaria {

bool gfniAvailable();
// Fills the schedule's grouped keys from its round keys (either direction).
void prepareGfniKeys(QVAriaSchedule& schedule);
void processBlockGfni(uint8_t* out, const uint8_t* in, const QVAriaSchedule& schedule);
// Independent blocks, four at a time interleaved; out may equal in.
void processBlocksGfni(uint8_t* out, const uint8_t* in, int32_t count, const QVAriaSchedule& schedule);
// CBC encryption of `count` blocks; iv is the chaining value in and out.
void cbcEncryptGfni(uint8_t* out, const uint8_t* in, int32_t count, const QVAriaSchedule& schedule, uint8_t* iv);

}  // namespace qvaria
