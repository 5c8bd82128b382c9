/*
 * Keeps costly values derived from an RSA modulus in a small table per thread, so that repeated
 * operations with the same key do not compute them again. Each public function first finds or
 * creates the entry for n, then fills in the parts it needs on first use: the Montgomery contexts,
 * the primes or the blinding pair. The entries own what they hold, and the pointers handed out are
 * borrowed, so a later call with another modulus may invalidate them. blindingPair copies its
 * results out instead, since the cached pair changes with each use.
 */
#include "crypto/rsa/rsa_key_cache.h"

#include <openssl/err.h>

#include "crypto/rsa/rsa_schemes.h"

namespace qvrsa {
namespace {

using qvbn::Bn;
using qvbn::Mont;

constexpr int kBlindingUses = 32;
constexpr int kMaxDraws = 16;

struct ModulusState {
  Bn n;
  Mont montN;
  Bn p, q;
  Mont montP, montQ;
  Bn e, blind, unblind;  // the pair was made with this exponent
  int blindingUses = 0;
};

// A few keys in turn keep their state; a new one replaces the least
// recently used.
constexpr int kKeysKept = 4;

// Looks the modulus up by value, so two key structures with the same n share an entry. If copying
// n fails, the entry comes back with a null n, which callers must check.
ModulusState& stateFor(const BIGNUM* n) {
  thread_local ModulusState states[kKeysKept];
  thread_local unsigned long lastUse[kKeysKept];
  thread_local unsigned long clock = 0;
  int slot = -1, oldest = 0;
  for (int i = 0; i < kKeysKept; ++i) {
    if (states[i].n && BN_cmp(states[i].n.get(), n) == 0) slot = i;
    // Unused slots have a last use of 0 and are therefore taken before an occupied one is
    // replaced.
    if (lastUse[i] < lastUse[oldest]) oldest = i;
  }
  if (slot < 0) {
    slot = oldest;
    // Resets the whole entry first, so contexts, primes and blinding of the old modulus can't be
    // paired with the new one.
    states[slot] = ModulusState{};
    states[slot].n = qvbn::copyBn(n);
  }
  lastUse[slot] = ++clock;
  return states[slot];
}

Mont montFor(const BIGNUM* modulus, BN_CTX* ctx) {
  Mont mont(BN_MONT_CTX_new());
  if (mont && !BN_MONT_CTX_set(mont.get(), modulus, ctx)) mont.reset();
  return mont;
}

bool samePrime(const Bn& cached, const BIGNUM* prime) { return cached && BN_cmp(cached.get(), prime) == 0; }

}  // namespace

BN_MONT_CTX* modulusMont(const BIGNUM* n, BN_CTX* ctx) {
  ModulusState& s = stateFor(n);
  if (!s.n) return nullptr;
  if (!s.montN) s.montN = montFor(n, ctx);
  return s.montN.get();
}

bool primesOf(const QVRsaPrivateKey& key, BN_CTX* ctx, Primes* out) {
  ModulusState& s = stateFor(key.n);
  if (!s.n) return false;
  // The entry is found by n alone, so the primes are compared too: a key with the same n but p and
  // q swapped rebuilds them. A context missing after an earlier failure also forces a rebuild.
  if (!samePrime(s.p, key.p) || !samePrime(s.q, key.q) || !s.montP || !s.montQ) {
    s.p = qvbn::copyBn(key.p);
    s.q = qvbn::copyBn(key.q);
    if (!s.p || !s.q) return false;
    BN_set_flags(s.p.get(), BN_FLG_CONSTTIME);
    BN_set_flags(s.q.get(), BN_FLG_CONSTTIME);
    s.montP = montFor(s.p.get(), ctx);
    s.montQ = montFor(s.q.get(), ctx);
  }
  *out = {s.p.get(), s.q.get(), s.montP.get(), s.montQ.get()};
  return out->montP && out->montQ;
}

int32_t blindingPair(const QVRsaPrivateKey& key, BN_CTX* ctx, BIGNUM* blind, BIGNUM* unblind) {
  ModulusState& s = stateFor(key.n);
  BN_MONT_CTX* mont = modulusMont(key.n, ctx);
  if (!mont) return QVRSA_COMPUTATION_FAILED;
  const bool sameExponent = s.e && BN_cmp(s.e.get(), key.e) == 0;
  // A fresh pair counts as use 1 and is squared for uses 2 to 32; the next call finds the count at
  // 32 and draws a new r. A different e also forces a draw, because blind is r^e.
  if (s.blind && s.unblind && sameExponent && s.blindingUses < kBlindingUses) {
    // Squaring both keeps them a matching pair: (r^2)^e and (r^2)^-1.
    if (!BN_mod_mul_montgomery(s.blind.get(), s.blind.get(), s.blind.get(), mont, ctx) ||
        !BN_mod_mul_montgomery(s.unblind.get(), s.unblind.get(), s.unblind.get(), mont, ctx))
      return QVRSA_COMPUTATION_FAILED;
  } else {
    Bn r = qvbn::newBn(), inverse = qvbn::newBn(), power = qvbn::newBn();
    if (!r || !inverse || !power) return 13;
    BN_set_flags(r.get(), BN_FLG_CONSTTIME);
    bool invertible = false;
    for (int i = 0; i < kMaxDraws && !invertible; ++i) {
      if (!BN_priv_rand_range_ex(r.get(), key.n, 0, ctx)) return QVRSA_COMPUTATION_FAILED;
      // A draw without an inverse leaves an OpenSSL error behind although the loop simply tries
      // again; the mark removes it from the queue.
      ERR_set_mark();
      invertible = !BN_is_zero(r.get()) && BN_mod_inverse(inverse.get(), r.get(), key.n, ctx);
      ERR_pop_to_mark();
    }
    if (!invertible) return QVRSA_COMPUTATION_FAILED;
    if (!BN_mod_exp_mont(power.get(), r.get(), key.e, key.n, ctx, mont) ||
        !BN_to_montgomery(power.get(), power.get(), mont, ctx) ||
        !BN_to_montgomery(inverse.get(), inverse.get(), mont, ctx))
      return QVRSA_COMPUTATION_FAILED;
    // The pair is replaced only after every computation has succeeded. If this copy fails, s.e is
    // null, so the next call draws afresh.
    s.e = qvbn::copyBn(key.e);
    if (!s.e) return 13;
    s.blind = std::move(power);
    s.unblind = std::move(inverse);
    s.blindingUses = 0;
  }
  ++s.blindingUses;
  return BN_copy(blind, s.blind.get()) && BN_copy(unblind, s.unblind.get()) ? 0 : QVRSA_COMPUTATION_FAILED;
}

}  // namespace qvrsa
