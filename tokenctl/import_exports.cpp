// The key-import exports: the public key, and the private key as modulus and
// private exponent or in Chinese-remainder form (fixed-width or with lengths).
#include <initializer_list>

#include "tokenctl/control_api.h"
#include "tokenctl/key_import.h"
#include "tokenctl/token_export.h"

namespace tokenctl {
namespace {

// Fixed-width parts: bits/8 (modulus, exponent) or bits/16 (CRT) bytes each.
// Bad bits give no width; storePrivateKey refuses them after the slot check.
S_RESULT storeFixed(int32_t slot, int32_t bits, uint8_t type, size_t divisor,
                    std::initializer_list<const uint8_t*> values, int32_t* slotOut) {
  // The divisor turns bits into bytes per part: 1024 / 8 gives 128 for the modulus and exponent,
  // 1024 / 16 gives 64 for each CRT part.
  const size_t width = bits == 1024 || bits == 2048 ? static_cast<size_t>(bits) / divisor : 0;
  // Room for the five CRT values, the longest list passed in; a caller with more would have to
  // enlarge this array.
  KeyPart parts[5];
  size_t count = 0;
  for (const uint8_t* value : values) parts[count++] = KeyPart{value, width};
  return storePrivateKey(slot, bits, type, width, parts, count, slotOut);
}

}  // namespace
}  // namespace tokenctl

using namespace tokenctl;

// Takes no lengths: both buffers are bare pointers, and bits is the only size handed on.
TOKENCTL_EXPORT int32_t S_StorePublicKey(int32_t token, int32_t slot, int32_t bits, const uint8_t* modulus,
                                         const uint8_t* exponent, int32_t* slotOut) {
  return tokenExport("S_StorePublicKey", token, [&] { return storePublicKey(slot, bits, modulus, exponent, slotOut); });
}

TOKENCTL_EXPORT int32_t S_StorePrivateKey(int32_t token, int32_t slot, int32_t bits, const uint8_t* n,
                                          const uint8_t* d, int32_t* slotOut) {
  return tokenExport("S_StorePrivateKey", token, [&] {
    // The order of the values is the order of the parts, modulus before private exponent, and has
    // to fit the type constant beside it.
    return storeFixed(slot, bits, kPrivateKeyModulusAndExponent, 8, {n, d}, slotOut);
  });
}

TOKENCTL_EXPORT int32_t S_StorePrivateKeyCRT(int32_t token, int32_t slot, int32_t bits, const uint8_t* p,
                                             const uint8_t* q, const uint8_t* dp, const uint8_t* dq,
                                             const uint8_t* qinv, int32_t* slotOut) {
  return tokenExport("S_StorePrivateKeyCRT", token,
                     [&] { return storeFixed(slot, bits, kPrivateKeyCrt, 16, {p, q, dp, dq, qinv}, slotOut); });
}

// Each part brings its own length, so values shorter than the fixed width can be passed without
// padding by the caller. The order p, q, dp, dq, qinv is the same as in the fixed-width form.
TOKENCTL_EXPORT int32_t S_StorePrivateKeyCRT_v2(int32_t token, int32_t slot, int32_t bits, const uint8_t* p,
                                                int32_t pLength, const uint8_t* q, int32_t qLength, const uint8_t* dp,
                                                int32_t dpLength, const uint8_t* dq, int32_t dqLength,
                                                const uint8_t* qinv, int32_t qinvLength, int32_t* slotOut) {
  return tokenExport("S_StorePrivateKeyCRT_v2", token, [&]() -> S_RESULT {
    const int32_t lengths[5] = {pLength, qLength, dpLength, dqLength, qinvLength};
    // Must come before the casts below: a length of -1 would become the largest size_t. Zero
    // passes here and is left to storePrivateKey.
    for (int32_t length : lengths) {
      if (length < 0) return S_ERR_BAD_LENGTH;
    }
    const KeyPart parts[5] = {{p, size_t(pLength)},
                              {q, size_t(qLength)},
                              {dp, size_t(dpLength)},
                              {dq, size_t(dqLength)},
                              {qinv, size_t(qinvLength)}};
    // The nominal part width, 64 or 128 bytes, goes along beside the actual lengths. Other values
    // of bits give 0, as in storeFixed.
    const size_t width = bits == 1024 || bits == 2048 ? static_cast<size_t>(bits) / 16 : 0;
    return storePrivateKey(slot, bits, kPrivateKeyCrt, width, parts, 5, slotOut);
  });
}
