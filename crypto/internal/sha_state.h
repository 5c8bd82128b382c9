// Loads the initial chaining values of a SHA-family hash into a state.
#pragma once
#include "crypto/hash.h"

namespace qv {

// 0, or 202 when `alg` is not SHA-1..SHA-512.
int startShaState(QVShaState* state, int alg);

}  // namespace qv
