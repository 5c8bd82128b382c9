// ISO/IEC 7816-4 padding (0x80 then zero bytes) for the block ciphers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tokenctl::crypto {

// How many bytes padding appends to `length` bytes of `in` for blocks of
// `blockSize` (8 or 16): up to the next multiple for unaligned input; for
// aligned input a whole block only when the data already ends like padding
// (a last byte 0x80, or 0x80 followed by zero bytes within the last block),
// so the padding stays removable on the applet's side; otherwise nothing.
size_t paddingLength(size_t blockSize, const uint8_t* in, size_t length);

// Writes the padded copy of `in` to `out` (capacity bytes) and its length to
// *outLength. 0 or kCryptoBadArgument.
int CRYPTO_PadIso7816(size_t blockSize, const uint8_t* in, size_t length, uint8_t* out, size_t capacity,
                      size_t* outLength);

}  // namespace tokenctl::crypto
