// One unit of each mode on a set-up context; the chaining value, register or
// counter lives in the context's IV bytes. Each call returns 0, or 406 when
// the cipher failed a block; what it wrote is then no result (the caller
// wipes it) and the chaining state is spent.
#pragma once
#include "crypto/cipher/cipher_engine.h"

namespace qvcipher {

// The unit the mode works in: the block, or the CFB/OFB feedback size.
int32_t unitLength(const QVCipherContext& context);

// Processes one unit from `in` to `out` (the two may be the same buffer).
int32_t processUnit(QVCipherContext& context, uint8_t* out, const uint8_t* in);

// Processes `count` whole units from `in` to `out` (same buffer allowed).
int32_t processUnits(QVCipherContext& context, uint8_t* out, const uint8_t* in, int32_t count);

// The forward cipher on the counter block, then the counter incremented
// (CTR keystream for a rest shorter than a block).
int32_t nextCounterBlock(QVCipherContext& context, uint8_t* keystream);

}  // namespace qvcipher
