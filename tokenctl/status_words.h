// How a token applet status word becomes an S_RESULT.
#pragma once
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

// `result` is what the exchange produced so far (0, or a chaining failure);
// a 90xx status word keeps it, every other status word replaces it.
S_RESULT mapStatusWord(uint8_t sw1, uint8_t sw2, S_RESULT result);

}  // namespace tokenctl
