// Per-thread state kept between operations on the same modulus, as an RSA
// key object would keep it: the Montgomery contexts of n, p and q, and a
// blinding pair (r^e, r^-1) renewed by squaring and redrawn every 32 uses.
// Keys are plain structures owned by callers, so the state is found by the
// modulus value; a few moduli are kept, a new one replaces the least
// recently used. Everything is cleared when replaced and when the thread ends.
#pragma once
#include "crypto/bigint/bn_handles.h"
#include "crypto/rsa/rsa_keys.h"

namespace qvrsa {

// Montgomery context of the modulus; null on failure.
BN_MONT_CTX* modulusMont(const BIGNUM* n, BN_CTX* ctx);
// The key's primes (flagged for constant-time arithmetic) with their
// Montgomery contexts; the key must have them. Valid until the next call.
struct Primes {
  const BIGNUM* p;
  const BIGNUM* q;
  BN_MONT_CTX* montP;
  BN_MONT_CTX* montQ;
};
bool primesOf(const QVRsaPrivateKey& key, BN_CTX* ctx, Primes* out);

// The blinding pair for this key's modulus: blind = r^e, unblind = r^-1,
// with r drawn from the toolkit's generator, both in Montgomery form for
// modulusMont (multiply with BN_mod_mul_montgomery). 0 or a status.
int32_t blindingPair(const QVRsaPrivateKey& key, BN_CTX* ctx, BIGNUM* blind, BIGNUM* unblind);

}  // namespace qvrsa
