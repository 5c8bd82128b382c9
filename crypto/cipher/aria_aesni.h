// ARIA rounds on the AES instructions, for processors that have them: all
// four ARIA S-boxes are affine images of AES's inversion, and the diffusion
// layer is seven byte shuffles.
#pragma once
#include <cstdint>

#include "crypto/cipher/aria.h"

namespace qvaria {

bool aesInstructionsAvailable();
void processBlockAesNi(uint8_t* out, const uint8_t* in, const QVAriaSchedule& schedule);
// Four independent blocks interleaved, so that their rounds overlap.
void processFourBlocksAesNi(uint8_t* out, const uint8_t* in, const QVAriaSchedule& schedule);

}  // namespace qvaria
