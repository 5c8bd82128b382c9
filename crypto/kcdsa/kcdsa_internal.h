// Inside the toolkit only: signing with a given k, for known-answer tests.
#pragma once
#include "crypto/kcdsa/kcdsa.h"

namespace qvkcdsa {

int32_t signWithK(uint8_t* signature, int32_t* signatureLength, const uint8_t* message, int32_t messageLength,
                  const QVKcdsaOperation* operation, const BIGNUM* k);

}  // namespace qvkcdsa
