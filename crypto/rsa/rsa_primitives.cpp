#include "crypto/rsa/rsa_primitives.h"

#include <openssl/err.h>

#include <cstring>
#include <vector>

#include "crypto/hash.h"
#include "crypto/module_state.h"
#include "crypto/rsa/rsa_key_cache.h"
#include "crypto/rsa/rsa_schemes.h"
#include "platform/secure.h"

namespace qvrsa {
namespace {

using qvbn::Bn;
using qvbn::newBn;

bool hasCrt(const QVRsaPrivateKey& k) { return k.p && k.q && k.dP && k.dQ && k.qInv; }

// Exponentiation with the secret exponent, in constant time: CRT when the
// key has its factors, else m^d mod n.
bool privateExponent(BIGNUM* out, const BIGNUM* in, const QVRsaPrivateKey& key, BN_CTX* ctx, bool useCrt) {
  // BN_mod_exp_mont_consttime keeps its timing independent of the exponent.
  if (!useCrt) return BN_mod_exp_mont_consttime(out, in, key.d, key.n, ctx, modulusMont(key.n, ctx)) == 1;
  Primes primes{};
  if (!primesOf(key, ctx, &primes)) return false;
  Bn cp = newBn(), cq = newBn(), m1 = newBn(), m2 = newBn(), h = newBn(), qInv = newBn();
  if (!cp || !cq || !m1 || !m2 || !h || !qInv) return false;
  for (BIGNUM* b : {cp.get(), cq.get(), m1.get(), m2.get(), h.get(), qInv.get()}) BN_set_flags(b, BN_FLG_CONSTTIME);
  // With primes of one size, in < n = p * q < p * R, so to_mont(from_mont(in))
  // is in mod p without a division (the same for q); else divide.
  const bool balanced = BN_num_bits(primes.p) == BN_num_bits(primes.q);
  const bool reduced =
      balanced ? BN_from_montgomery(cp.get(), in, primes.montP, ctx) &&
                     BN_to_montgomery(cp.get(), cp.get(), primes.montP, ctx) &&
                     BN_from_montgomery(cq.get(), in, primes.montQ, ctx) &&
                     BN_to_montgomery(cq.get(), cq.get(), primes.montQ, ctx)
               : BN_nnmod(cp.get(), in, primes.p, ctx) && BN_nnmod(cq.get(), in, primes.q, ctx);
  // Both halves in one call: with AVX-512 IFMA and equal sizes OpenSSL runs
  // them side by side, else it does two plain constant-time exponentiations.
  // Then h = (m1 - m2) * qInv mod p, the product through qInv * R.
  return reduced &&
         BN_mod_exp_mont_consttime_x2(m1.get(), cp.get(), key.dP, primes.p, primes.montP, m2.get(), cq.get(),
                                      key.dQ, primes.q, primes.montQ, ctx) &&
         BN_mod_sub(h.get(), m1.get(), m2.get(), primes.p, ctx) &&
         BN_to_montgomery(qInv.get(), key.qInv, primes.montP, ctx) &&
         BN_mod_mul_montgomery(h.get(), h.get(), qInv.get(), primes.montP, ctx) &&
         BN_mul(out, h.get(), primes.q, ctx) && BN_add(out, out, m2.get());
}

// The private operation on x < n: blinded (x' = x * r^e), exponentiated,
// checked by raising the result to e, then unblinded with r^-1.
int32_t privateOperation(BIGNUM* out, const BIGNUM* x, const QVRsaPrivateKey& key, BN_CTX* ctx) {
  Bn blind = newBn(), unblind = newBn(), blinded = newBn(), result = newBn(), check = newBn();
  if (!blind || !unblind || !blinded || !result || !check) return 13;
  for (BIGNUM* b : {blind.get(), unblind.get(), blinded.get()}) BN_set_flags(b, BN_FLG_CONSTTIME);
  if (int32_t st = blindingPair(key, ctx, blind.get(), unblind.get())) return st;
  BN_MONT_CTX* mont = modulusMont(key.n, ctx);
  if (!mont || !BN_mod_mul_montgomery(blinded.get(), x, blind.get(), mont, ctx)) return QVRSA_COMPUTATION_FAILED;
  // A faulty CRT result would give away the factors; fall back to d. The
  // check works on the blinded result, which tells nothing of the key.
  const bool crt = hasCrt(key);
  bool ok = privateExponent(result.get(), blinded.get(), key, ctx, crt) &&
            BN_mod_exp_mont(check.get(), result.get(), key.e, key.n, ctx, mont);
  if (ok && BN_cmp(check.get(), blinded.get()) != 0) {
    ok = key.d && privateExponent(result.get(), blinded.get(), key, ctx, false) &&
         BN_mod_exp_mont(check.get(), result.get(), key.e, key.n, ctx, mont) &&
         BN_cmp(check.get(), blinded.get()) == 0;
  }
  if (!ok) return QVRSA_COMPUTATION_FAILED;
  return BN_mod_mul_montgomery(out, result.get(), unblind.get(), mont, ctx) ? 0 : QVRSA_COMPUTATION_FAILED;
}

}  // namespace

bool hasPublicKey(const QVRsaPublicKey* key) { return key && key->n && key->e && !BN_is_zero(key->n); }

bool hasPrivateKey(const QVRsaPrivateKey* key) {
  return key && key->n && key->e && !BN_is_zero(key->n) && (key->d || hasCrt(*key));
}

int32_t i2osp(const BIGNUM* x, uint8_t* out, int32_t length) {
  if (BN_num_bytes(x) > length) return QVRSA_INTEGER_TOO_LARGE;
  return BN_bn2binpad(x, out, length) == length ? 0 : QVRSA_INTEGER_TOO_LARGE;
}

int32_t rsaep(BIGNUM* c, const BIGNUM* m, const QVRsaPublicKey& key, BN_CTX* ctx) {
  if (BN_cmp(m, key.n) >= 0) return QVRSA_EP_INPUT;
  return BN_mod_exp_mont(c, m, key.e, key.n, ctx, modulusMont(key.n, ctx)) ? 0 : QVRSA_COMPUTATION_FAILED;
}

int32_t rsavp1(BIGNUM* m, const BIGNUM* s, const QVRsaPublicKey& key, BN_CTX* ctx) {
  if (BN_cmp(s, key.n) >= 0) return QVRSA_VP1_INPUT;
  return BN_mod_exp_mont(m, s, key.e, key.n, ctx, modulusMont(key.n, ctx)) ? 0 : QVRSA_COMPUTATION_FAILED;
}

int32_t rsadp(BIGNUM* m, const BIGNUM* c, const QVRsaPrivateKey& key, BN_CTX* ctx) {
  if (BN_cmp(c, key.n) >= 0) return QVRSA_DP_INPUT;
  return privateOperation(m, c, key, ctx);
}

int32_t rsasp1(BIGNUM* s, const BIGNUM* m, const QVRsaPrivateKey& key, BN_CTX* ctx) {
  if (BN_cmp(m, key.n) >= 0) return QVRSA_SIGN_INPUT_TOO_LARGE;
  return privateOperation(s, m, key, ctx);
}

int32_t mgf1(uint8_t* mask, size_t maskLength, const uint8_t* seed, size_t seedLength, int32_t hash) {
  if (int32_t st = QVCrypto_CheckState()) return st;
  const int32_t hLen = QVHash_GetDigestLength(hash);
  if (hash < 3 || hash > 7 || hLen <= 0 || hLen > 64) return 202;
  if (maskLength / size_t(hLen) >= 0xffffffffu) return QVRSA_INTEGER_TOO_LARGE;
  plat::SecureBytes input(seedLength + 4);
  if (seedLength) std::memcpy(input.data(), seed, seedLength);
  uint8_t digest[64];
  for (uint32_t counter = 0; maskLength > 0; ++counter) {
    for (int i = 0; i < 4; ++i) input[seedLength + size_t(i)] = uint8_t(counter >> (24 - 8 * i));
    if (int32_t st = QVHash_Digest(digest, hash, input.data(), input.size())) return st;
    const size_t n = maskLength < size_t(hLen) ? maskLength : size_t(hLen);
    std::memcpy(mask, digest, n);
    mask += n;
    maskLength -= n;
  }
  plat::secureZero(digest, sizeof digest);
  return 0;
}

int32_t xorMgf1(uint8_t* data, size_t length, const uint8_t* seed, size_t seedLength, int32_t hash) {
  plat::SecureBytes mask(length);
  if (int32_t st = mgf1(mask.data(), length, seed, seedLength, hash)) return st;
  for (size_t i = 0; i < length; ++i) data[i] ^= mask[i];
  return 0;
}

}  // namespace qvrsa
