// KCDSA signing and verification.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "crypto/bigint/big_integer.h"
#include "crypto/bigint/bn_random.h"
#include "crypto/hash.h"
#include "crypto/kcdsa/kcdsa_internal.h"
#include "crypto/module_state.h"
#include "crypto/random.h"
#include "platform/secure.h"

namespace {

using qvbn::Bn;
using qvbn::newBn;

// Signs and verifies by way of a shared setup and a shared challenge E, which binds R, the public
// key and the message. Signing derives y from x, obtains k, hashes W = g^k mod p into R and solves
// for S; verification rebuilds W from E, y and S and compares its hash with R. The two agree
// because y^S = g^(k - E). With p = 23, q = 11, g = 2, x = 3, k = 5 and E = 9, y is 16 and S is
// 10; then 2^9 · 16^10 mod 23 = 9 = 2^5 mod 23.
constexpr size_t kRandomSeedBytes = 128;

// What one operation works with, once its inputs have been checked.
struct Setup {
  const QVKcdsaOperation* op;
  int32_t qBits;
  int32_t digest;   // = |q| / 8 = |R|
  int32_t zBytes;   // l / 8: the hash's input block
};

// The operation is filled by the caller, so the parameters are checked again here, null pointers
// included. p > 1 needs no test of its own, since it follows from 1 < g < p.
bool usable(const QVKcdsaOperation* op) {
  return op->p && op->q && op->g && !BN_is_zero(op->q) && BN_cmp(op->q, op->p) < 0 &&
         BN_cmp(op->g, BN_value_one()) > 0 && BN_cmp(op->g, op->p) < 0;
}

// The R length against |q| and l, then |q| against the digest.
int32_t setUp(const QVKcdsaOperation* op, Setup* s) {
  if (!usable(op)) return QVKCDSA_BAD_PARAMETERS;
  s->op = op;
  s->qBits = BN_num_bits(op->q);
  s->digest = QVHash_GetDigestLength(op->hash);
  const int32_t block = QVHash_GetBlockLength(op->hash);
  if (s->digest <= 0 || s->digest > QV_HASH_MAX_DIGEST || block <= 0) return QVKCDSA_BAD_HASH;
  // Stored before the length check below because verification still reads zBytes and qBits when
  // this function returns 18.
  s->zBytes = block;
  // A 256-bit q needs a 32-byte digest; the same q with a 28-byte digest is refused.
  if (s->qBits % 8 != 0 || s->qBits / 8 != s->digest) return QVKCDSA_HASH_LENGTH;
  return 0;
}

// Hashes the shortest big-endian form, without leading zero bytes. Signing and verification both
// hash W through here, and R would stop matching if only one of them padded it.
int32_t hashInteger(uint8_t* out, const BIGNUM* value, int32_t hash) {
  plat::SecureBytes bytes(size_t(BN_num_bytes(value)));
  BN_bn2bin(value, bytes.data());
  return QVHash_Digest(out, hash, bytes.data(), bytes.size());
}

// E = (R xor hash(Z || M)) mod q, Z = y mod 2^l as l / 8 bytes.
int32_t challenge(BIGNUM* e, const Setup& s, const BIGNUM* y, const uint8_t* r, const uint8_t* message,
                  int32_t messageLength, BN_CTX* ctx) {
  const int32_t yBytes = BN_num_bytes(y);
  // The buffer is as long as the longer of y and the hash block, so the last zBytes bytes are y
  // mod 2^l in either case. With a 64-byte block, a 256-byte y contributes its last 64 bytes, and
  // a 60-byte y gets four zero bytes in front.
  plat::SecureBytes z(size_t(std::max(yBytes, s.zBytes)));
  BN_bn2binpad(y, z.data(), int(z.size()));
  QVHashContext* hashCtx = nullptr;
  if (int st = QVHash_NewContext(&hashCtx, s.op->hash)) return st;
  uint8_t h[QV_HASH_MAX_DIGEST];
  int st = QVHash_Init(hashCtx);
  if (st == 0) st = QVHash_Update(hashCtx, z.data() + z.size() - size_t(s.zBytes), size_t(s.zBytes));
  if (st == 0 && messageLength > 0) st = QVHash_Update(hashCtx, message, size_t(messageLength));
  if (st == 0) st = QVHash_Final(hashCtx, h);
  QVHash_FreeContext(hashCtx);
  if (st) return st;
  // Reads s.digest bytes of r, so callers must have settled R's length before calling.
  for (int32_t i = 0; i < s.digest; ++i) h[i] ^= r[i];
  const bool ok = BN_bin2bn(h, s.digest, e) && BN_nnmod(e, e, s.op->q, ctx);
  plat::secureZero(h, sizeof h);
  return ok ? 0 : QVKCDSA_COMPUTATION_FAILED;
}

// The hash that makes k from the seed t, chosen by |q|.
int32_t seedHash(int32_t qBits) {
  switch (qBits) {
    case 160: return QV_HASH_HAS160;
    case 224: return QV_HASH_SHA224;
    default: return QV_HASH_SHA256;
  }
}

// k = G((a + b) mod 2^|q|) mod q, with a from the big-integer layer's filler
// and b from the generator over fresh bytes of the toolkit's Hash_DRBG. Only
// b is unpredictable, so a draw that fails fails the signature.
int32_t drawK(BIGNUM* k, const Setup& s, BN_CTX* ctx) {
  plat::SecureBytes seed(kRandomSeedBytes);
  if (int st = QVRandom_Generate(seed.data(), seed.size())) return st;
  const int32_t qBytes = s.qBits / 8;
  plat::SecureBytes bytes(static_cast<size_t>(qBytes));
  if (int32_t st = QVKcdsa_GenerateBits(bytes.data(), seed.data(), int32_t(seed.size()), s.qBits, s.op->hash))
    return st;
  BIGNUM* drawnA = nullptr;
  QVBigInteger_RandomBits(s.qBits, &drawnA);
  // The sum of two |q|-bit numbers can be one bit too long for the buffer, so it is cut back to
  // |q| bits. With 8 bits, 200 + 100 = 300 would become 44.
  Bn a(drawnA), b = newBn();
  // BN_mask_bits refuses a number that is already short enough.
  if (!a || !b || !BN_bin2bn(bytes.data(), qBytes, b.get()) || !BN_add(b.get(), a.get(), b.get()) ||
      (BN_num_bits(b.get()) > s.qBits && !BN_mask_bits(b.get(), s.qBits)) || BN_bn2binpad(b.get(), bytes.data(), qBytes) < 0)
    return QVKCDSA_COMPUTATION_FAILED;
  // Seed and output may share this buffer because the generator copies the seed first and writes
  // its output last.
  if (int32_t st = QVKcdsa_GenerateBits(bytes.data(), bytes.data(), qBytes, s.qBits, seedHash(s.qBits))) return st;
  // The reduction can yield 0; the caller's range check on k catches that.
  if (!BN_bin2bn(bytes.data(), qBytes, k) || !BN_nnmod(k, k, s.op->q, ctx)) return QVKCDSA_COMPUTATION_FAILED;
  return 0;
}

bool inOpenRange(const BIGNUM* v, const BIGNUM* bound) { return !BN_is_zero(v) && !BN_is_negative(v) && BN_cmp(v, bound) < 0; }

// Everything of a signature but k's origin: given k (or null to draw one).
int32_t sign(uint8_t* out, int32_t* outLength, const uint8_t* message, int32_t messageLength,
             const QVKcdsaOperation* op, const BIGNUM* givenK) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  if (!op || !op->x || !outLength || messageLength < 0 || (messageLength > 0 && !message)) return QVKCDSA_NO_KEY;
  Setup s{};
  if (int32_t st = setUp(op, &s)) return st;
  const int32_t longest = QVKcdsa_SignatureMaxLength(s.qBits);
  // The room is held against the longest possible signature, not the actual one, so whether a
  // buffer suffices never depends on the value of S. For a 256-bit q, 71 bytes are refused even if
  // the result would fit. A null buffer is a length query and returns 0.
  if (!out || *outLength < longest) {
    *outLength = longest;
    return out ? QVKCDSA_BUFFER_TOO_SMALL : 0;
  }
  if (!inOpenRange(op->x, op->q)) return QVKCDSA_NO_KEY;

  qvbn::BnCtx ctx = qvbn::newContext();
  Bn x = qvbn::copyBn(op->x), xInverse = newBn(), y = newBn(), k = newBn(), w = newBn(), e = newBn(), sv = newBn();
  if (!ctx || !x || !xInverse || !y || !k || !w || !e || !sv) return QVKCDSA_COMPUTATION_FAILED;
  // The flag must be set before the inversion and the copy of k below, so that OpenSSL takes its
  // constant-time paths where it has them for these values.
  for (BIGNUM* secret : {x.get(), xInverse.get(), k.get()}) BN_set_flags(secret, BN_FLG_CONSTTIME);
  // y = g^(x^-1 mod q) mod p.
  if (!BN_mod_inverse(xInverse.get(), x.get(), op->q, ctx.get()) ||
      !BN_mod_exp_mont_consttime(y.get(), op->g, xInverse.get(), op->p, ctx.get(), nullptr))
    return QVKCDSA_COMPUTATION_FAILED;
  if (givenK) {
    if (!BN_copy(k.get(), givenK)) return QVKCDSA_COMPUTATION_FAILED;
  } else if (int32_t st = drawK(k.get(), s, ctx.get())) {
    return st;
  }
  // Covers both a supplied k and a drawn one that reduced to 0. There is no second draw; the
  // signature fails with 13.
  if (!inOpenRange(k.get(), op->q)) return QVKCDSA_COMPUTATION_FAILED;

  uint8_t r[QV_HASH_MAX_DIGEST];
  if (!BN_mod_exp_mont_consttime(w.get(), op->g, k.get(), op->p, ctx.get(), nullptr))
    return QVKCDSA_COMPUTATION_FAILED;
  if (int32_t st = hashInteger(r, w.get(), op->hash)) return st;
  if (int32_t st = challenge(e.get(), s, y.get(), r, message, messageLength, ctx.get())) return st;
  // S = x (k - E) mod q.
  if (!BN_mod_sub(sv.get(), k.get(), e.get(), op->q, ctx.get()) ||
      !BN_mod_mul(sv.get(), x.get(), sv.get(), op->q, ctx.get()) || BN_is_zero(sv.get()))
    return QVKCDSA_COMPUTATION_FAILED;
  // S is encoded without padding, so the final length varies and *outLength receives the actual
  // one.
  plat::SecureBytes sBytes(size_t(BN_num_bytes(sv.get())));
  BN_bn2bin(sv.get(), sBytes.data());
  return QVKcdsa_EncodeSignature(out, outLength, r, s.digest, sBytes.data(), int32_t(sBytes.size()));
}

}  // namespace

namespace qvkcdsa {

int32_t signWithK(uint8_t* signature, int32_t* signatureLength, const uint8_t* message, int32_t messageLength,
                  const QVKcdsaOperation* operation, const BIGNUM* k) {
  // A null k would tell sign to draw one, which a known-answer test must not get unnoticed.
  if (!k) return QVKCDSA_NO_KEY;
  return sign(signature, signatureLength, message, messageLength, operation, k);
}

}  // namespace qvkcdsa

extern "C" int32_t QVKcdsa_Sign(uint8_t* signature, int32_t* signatureLength, const uint8_t* message,
                                int32_t messageLength, const QVKcdsaOperation* operation) {
  return sign(signature, signatureLength, message, messageLength, operation, nullptr);
}

extern "C" int32_t QVKcdsa_Verify(const uint8_t* signature, int32_t signatureLength, const uint8_t* message,
                                  int32_t messageLength, const QVKcdsaOperation* operation) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  if (!operation || !operation->y || !signature || messageLength < 0 || (messageLength > 0 && !message))
    return QVKCDSA_NO_KEY;
  const QVKcdsaOperation* op = operation;
  // Checked before decoding, so unusable parameters give 802 even when the signature is unreadable
  // too.
  if (!usable(op)) return QVKCDSA_BAD_PARAMETERS;
  // The value's shape and R's length come before any arithmetic.
  uint8_t r[QV_HASH_MAX_DIGEST * 2];
  int32_t rLength = int32_t(sizeof r);
  BIGNUM* decoded = nullptr;
  if (QVKcdsa_DecodeSignature(signature, signatureLength, r, &rLength, &decoded)) return QVKCDSA_NO_KEY;
  Bn sv(decoded);
  Setup s{};
  const int32_t st = setUp(op, &s);
  if (st == QVKCDSA_BAD_HASH) return st;
  // R's length is judged before the setup status is returned, so a wrong R gives 11 even where |q|
  // and the digest also disagree. For a 256-bit q and a 64-byte block, min(256, 512) asks for 32
  // bytes.
  if (8 * rLength != std::min(BN_num_bits(op->q), 8 * s.zBytes)) return QVKCDSA_NO_KEY;
  if (st) return st;
  if (!inOpenRange(sv.get(), op->q)) return QVKCDSA_BAD_SIGNATURE;
  // With y = 1, y^S would be 1 whatever S is, and the result would no longer depend on S.
  if (!inOpenRange(op->y, op->p) || BN_is_one(op->y)) return QVKCDSA_NO_KEY;

  qvbn::BnCtx ctx = qvbn::newContext();
  Bn e = newBn(), w = newBn(), t = newBn();
  if (!ctx || !e || !w || !t) return QVKCDSA_COMPUTATION_FAILED;
  if (int32_t cst = challenge(e.get(), s, op->y, r, message, messageLength, ctx.get())) return cst;
  // W' = g^E y^S mod p.
  if (!BN_mod_exp(w.get(), op->g, e.get(), op->p, ctx.get()) ||
      !BN_mod_exp(t.get(), op->y, sv.get(), op->p, ctx.get()) ||
      !BN_mod_mul(w.get(), w.get(), t.get(), op->p, ctx.get()))
    return QVKCDSA_COMPUTATION_FAILED;
  uint8_t check[QV_HASH_MAX_DIGEST];
  if (int32_t hst = hashInteger(check, w.get(), op->hash)) return hst;
  return CRYPTO_memcmp(check, r, size_t(rLength)) == 0 ? 0 : QVKCDSA_BAD_SIGNATURE;
}
