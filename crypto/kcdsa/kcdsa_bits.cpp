// The hash-based bit generator that turns a seed into a number of a given
// size.
#include <cstring>
#include <vector>

#include "crypto/hash.h"
#include "crypto/kcdsa/kcdsa.h"
#include "platform/secure.h"

extern "C" int32_t QVKcdsa_GenerateBits(uint8_t* out, const uint8_t* seed, int32_t seedLength, int32_t bits,
                                        int32_t hash) {
  if (!out || bits < 1 || seedLength < 0 || (seedLength > 0 && !seed)) return QVKCDSA_NO_KEY;
  const int32_t digest = QVHash_GetDigestLength(hash);
  if (digest <= 0 || digest > QV_HASH_MAX_DIGEST) return QVKCDSA_BAD_HASH;
  const int32_t outBytes = (bits + 7) / 8;
  // H_m || ... || H_1 || H_0 big-endian is the sum of H_i * 2^(i * h); its
  // last outBytes bytes, top byte masked, are the sum mod 2^bits.
  const int32_t blocks = outBytes / digest + 1;
  plat::SecureBytes stream(size_t(blocks) * size_t(digest));
  plat::SecureBytes input(size_t(seedLength) + 1);
  if (seedLength > 0) std::memcpy(input.data(), seed, size_t(seedLength));
  for (int32_t i = 0; i < blocks; ++i) {
    input[size_t(seedLength)] = uint8_t(i);
    uint8_t* at = stream.data() + size_t(blocks - 1 - i) * size_t(digest);
    if (int st = QVHash_Digest(at, hash, input.data(), input.size())) return st;
  }
  std::memcpy(out, stream.data() + stream.size() - size_t(outBytes), size_t(outBytes));
  if (bits % 8) out[0] &= uint8_t((1u << (bits % 8)) - 1);
  return 0;
}
