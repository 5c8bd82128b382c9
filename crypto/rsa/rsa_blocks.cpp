// The primitives applied to byte strings: OS2IP, primitive, I2OSP.
#include "crypto/bigint/bn_random.h"
#include "crypto/rsa/rsa_primitives.h"

namespace qvrsa {
namespace {

// The shared path of the four block functions, which differ in the key type, the primitive and the
// `secret` flag. The primitive receives the result, the input, the key and the context, in that
// order.
template <typename Key, typename Primitive>
int32_t applyToBytes(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength, const Key& key,
                     Primitive primitive, bool secret) {
  qvbn::BnCtx ctx = qvbn::newContext();
  // Reads the input as a big-endian number, so leading zero bytes do not change the value.
  qvbn::Bn x(BN_bin2bn(in, inLength, nullptr)), y = qvbn::newBn();
  if (!ctx || !x || !y) return 13;
  if (secret) {
    // Set before the primitive runs, because OpenSSL looks at the flag during the arithmetic to
    // choose its constant-time routines.
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    BN_set_flags(y.get(), BN_FLG_CONSTTIME);
  }
  if (int32_t st = primitive(y.get(), x.get(), key, ctx.get())) return st;
  // Writes the number at the fixed width `outLength`, padded with zeros on the left: 5 in four
  // bytes is 00 00 00 05.
  return i2osp(y.get(), out, outLength);
}

}  // namespace

int32_t publicEncryptBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                           const QVRsaPublicKey& key) {
  return applyToBytes(in, inLength, out, outLength, key, rsaep, false);
}

int32_t publicVerifyBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                          const QVRsaPublicKey& key) {
  return applyToBytes(in, inLength, out, outLength, key, rsavp1, false);
}

// Private-key operations pass true so that input and result are flagged for constant-time
// handling.
int32_t privateDecryptBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                            const QVRsaPrivateKey& key) {
  return applyToBytes(in, inLength, out, outLength, key, rsadp, true);
}

int32_t privateSignBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                         const QVRsaPrivateKey& key) {
  return applyToBytes(in, inLength, out, outLength, key, rsasp1, true);
}

}  // namespace qvrsa
