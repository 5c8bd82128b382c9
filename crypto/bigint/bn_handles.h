// Owning handles for OpenSSL's big-number objects. Integers are freed with
// the clearing free, so secrets do not linger in released memory.
#pragma once
#include <openssl/bn.h>

#include <memory>

namespace qvbn {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct MontFree {
  void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_free(m); }
};

using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Mont = std::unique_ptr<BN_MONT_CTX, MontFree>;

inline Bn newBn() { return Bn(BN_new()); }
inline Bn copyBn(const BIGNUM* b) { return Bn(b ? BN_dup(b) : nullptr); }

}  // namespace qvbn
