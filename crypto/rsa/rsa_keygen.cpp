// RSA key-pair generation with primes drawn through the toolkit's generator.
#include "crypto/bigint/bn_random.h"
#include "crypto/module_state.h"
#include "crypto/rsa/rsa_keys.h"

using qvbn::Bn;
using qvbn::newBn;

namespace {

constexpr int32_t kMinBits = 1024;
constexpr int32_t kMaxBits = 4096;

// A prime of `bits` bits (top two bits set) with gcd(p - 1, e) = 1.
bool generatePrime(BIGNUM* p, int bits, const BIGNUM* e, BN_CTX* ctx) {
  // The gcd test guarantees that e has an inverse modulo p - 1. With e = 3, p = 7 is rejected
  // because gcd(6, 3) = 3, while p = 5 passes because gcd(4, 3) = 1.
  Bn pMinus1 = newBn(), gcd = newBn();
  if (!pMinus1 || !gcd) return false;
  for (;;) {
    if (BN_generate_prime_ex2(p, bits, 0, nullptr, nullptr, nullptr, ctx) != 1) return false;
    if (!BN_sub(pMinus1.get(), p, BN_value_one()) || !BN_gcd(gcd.get(), pMinus1.get(), e, ctx)) return false;
    if (BN_is_one(gcd.get())) return true;
  }
}

}  // namespace

extern "C" int32_t QVRsa_GenerateKeyPair(QVRsaPrivateKey* privateKey, QVRsaPublicKey* publicKey, int32_t bits,
                                         uint32_t publicExponent) {
  // Checked before QVRsa_MakeKeyPair empties the structures, so a refused size or exponent leaves
  // both as they were.
  if (bits < kMinBits || bits > kMaxBits) return QVRSA_BAD_KEY_SIZE;
  // An even exponent has no inverse modulo (p-1)(q-1); 1 would leave the
  // message in clear.
  if (publicExponent < 3 || (publicExponent & 1u) == 0) return QVRSA_BAD_KEY_SIZE;
  return QVRsa_MakeKeyPair(bits, privateKey, publicKey, publicExponent);
}

extern "C" int32_t QVRsa_MakeKeyPair(int32_t bits, QVRsaPrivateKey* privateKey, QVRsaPublicKey* publicKey,
                                     uint32_t publicExponent) {
  // Both structures are overwritten without being freed, so a key they already hold must be
  // released first. After any later failure they are empty.
  if (!privateKey || !publicKey) return QVRSA_NULL_ARGUMENT;
  *privateKey = {};
  *publicKey = {};
  if (int32_t st = QVCrypto_CheckState()) return st;
  if (publicExponent < 3 || (publicExponent & 1u) == 0) return QVRSA_BAD_KEY_SIZE;
  qvbn::BnCtx ctx = qvbn::newContext();
  Bn e = newBn(), p = newBn(), q = newBn(), n = newBn(), d = newBn(), dP = newBn(), dQ = newBn(), qInv = newBn();
  Bn p1 = newBn(), q1 = newBn(), phi = newBn();
  if (!ctx || !e || !p || !q || !n || !d || !dP || !dQ || !qInv || !p1 || !q1 || !phi) return 13;
  // An odd size gives p the extra bit: 2049 splits into 1025 and 1024. As both primes have their
  // top two bits set, the product is at least 9/16 of 2^bits and so has exactly the requested
  // length.
  const int pbits = (bits + 1) / 2;
  const int qbits = bits - pbits;
  BN_set_flags(p.get(), BN_FLG_CONSTTIME);
  BN_set_flags(q.get(), BN_FLG_CONSTTIME);
  BN_set_flags(d.get(), BN_FLG_CONSTTIME);
  bool ok = BN_set_word(e.get(), publicExponent) && generatePrime(p.get(), pbits, e.get(), ctx.get());
  // Draws q again if it equals p. Once ok is false the loop ends and the steps below are skipped.
  do {
    ok = ok && generatePrime(q.get(), qbits, e.get(), ctx.get());
  } while (ok && BN_cmp(p.get(), q.get()) == 0);
  // The order matters, as each step uses earlier results. With p = 5, q = 11 and e = 3: phi = 40,
  // d = 27 (3 * 27 = 81 = 2 * 40 + 1), dP = 27 mod 4 = 3, dQ = 27 mod 10 = 7, and qInv = 1 because
  // 11 mod 5 = 1.
  ok = ok && BN_mul(n.get(), p.get(), q.get(), ctx.get()) && BN_sub(p1.get(), p.get(), BN_value_one()) &&
       BN_sub(q1.get(), q.get(), BN_value_one()) && BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) &&
       BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()) && BN_mod(dP.get(), d.get(), p1.get(), ctx.get()) &&
       BN_mod(dQ.get(), d.get(), q1.get(), ctx.get()) && BN_mod_inverse(qInv.get(), q.get(), p.get(), ctx.get());
  if (!ok) return 13;
  // n and e are duplicated so that each key owns its numbers and can be freed alone. The other
  // parts belong to the private key only and are handed over by release, which cannot fail; so
  // only the four copies need checking.
  publicKey->n = BN_dup(n.get());
  publicKey->e = BN_dup(e.get());
  privateKey->n = BN_dup(n.get());
  privateKey->e = BN_dup(e.get());
  privateKey->d = d.release();
  privateKey->p = p.release();
  privateKey->q = q.release();
  privateKey->dP = dP.release();
  privateKey->dQ = dQ.release();
  privateKey->qInv = qInv.release();
  if (!publicKey->n || !publicKey->e || !privateKey->n || !privateKey->e) {
    QVRsa_FreePublicKey(publicKey);
    QVRsa_FreePrivateKey(privateKey);
    return 13;
  }
  return 0;
}
