/*
 * Produces deterministic random bytes by hashing a secret value V that moves on after each
 * successful generate. Instantiating and reseeding join their inputs into one buffer and derive V
 * and a constant C from it; generating hashes copies of V for output, then folds a digest, C and
 * the reseed counter into V. All of this state lives in the caller's context, which must have its
 * hash set and be instantiated before it can generate or reseed. The wrappers taking a parameter
 * block check the module state first and then call the same functions.
 */
#include "crypto/drbg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crypto/hash.h"
#include "crypto/internal/hash_parts.h"
#include "crypto/module_state.h"
#include "crypto/status.h"
#include "platform/secure.h"

namespace {

// Both values are in bits. Each maxStrength is itself one of the steps in roundStrength, so
// rounding up an accepted strength cannot pass the hash's limit.
struct HashLimits {
  int maxStrength;
  int seedBits;
};

bool limitsFor(int hash, HashLimits* out) {
  switch (hash) {
    case QV_HASH_SHA1: *out = {128, 440}; return true;
    case QV_HASH_SHA224: *out = {192, 440}; return true;
    case QV_HASH_SHA256: *out = {256, 440}; return true;
    case QV_HASH_SHA384:
    case QV_HASH_SHA512: *out = {256, 888}; return true;
    default: return false;
  }
}

// Rounds up to the next supported step: 100 becomes 112, 150 becomes 192, and 0 or a negative
// value becomes 80.
int roundStrength(int requested) {
  for (int step : {80, 112, 128, 192, 256}) {
    if (requested <= step) return step;
  }
  return 256;
}

// acc = (acc + addend) mod 2^(8·accLength), both big-endian; a shorter
// addend lines up with the low end.
void addBigEndian(uint8_t* acc, size_t accLength, const uint8_t* addend, size_t addendLength) {
  unsigned carry = 0;
  // The loop covers the whole accumulator even after the addend runs out, so that a carry can
  // travel up: 01 ff plus 01 gives 00 carry 1, then 02, hence 02 00. A carry out of the top byte
  // is dropped, which is the modulo.
  for (size_t i = 0; i < accLength; ++i) {
    size_t a = accLength - 1 - i;
    unsigned sum = acc[a] + carry;
    if (i < addendLength) sum += addend[addendLength - 1 - i];
    acc[a] = uint8_t(sum);
    carry = sum >> 8;
  }
}

size_t seedBytes(const QVDrbgContext* ctx) { return size_t(ctx->seedBits) / 8; }

// The entropy input of an instantiation or reseed: the caller's bytes (tests)
// or max(strength, 120) gathered bytes after the entry guard.
class EntropyInput {
 public:
  // Needs ctx->strength to be set already. Given bytes are borrowed, not copied, so they must
  // outlive this object.
  int obtain(const QVDrbgContext* ctx, const uint8_t* given, size_t givenLength) {
    if (given != nullptr) {
      data_ = given;
      length_ = givenLength;
      return QV_OK;
    }
    int status = QVCrypto_EntryGuard();
    if (status != QV_OK) return status;
    // The strength number serves as a byte count here: 112 gathers 120 bytes, 256 gathers 256. The
    // buffer starts zeroed because gathering XORs into it.
    gathered_.assign(size_t(std::max(ctx->strength, 120)), 0);
    status = QVEntropy_Gather(gathered_.data(), gathered_.size());
    data_ = gathered_.data();
    length_ = gathered_.size();
    return status;
  }
  const uint8_t* data() const { return data_; }
  size_t length() const { return length_; }

 private:
  plat::SecureBytes gathered_;
  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

// V = Hash_df(material, seedlen); C = Hash_df(0x00 ‖ V, seedlen); counter 1.
int seedFromMaterial(QVDrbgContext* ctx, const plat::SecureBytes& material) {
  // V has to be derived first, since C is a hash of the new V. The material must be a separate
  // buffer, because ctx->v is overwritten while the material is still being read.
  const size_t n = seedBytes(ctx);
  int status = QVDrbg_HashDf(ctx->v, uint32_t(ctx->seedBits), material.data(), material.size(), ctx->hash);
  if (status != QV_OK) return status;
  // The zero fill supplies the leading 0x00 byte; V is copied in behind it.
  plat::SecureBytes prefixed(1 + n, 0);
  std::memcpy(prefixed.data() + 1, ctx->v, n);
  status = QVDrbg_HashDf(ctx->c, uint32_t(ctx->seedBits), prefixed.data(), prefixed.size(), ctx->hash);
  if (status != QV_OK) return status;
  ctx->reseedCounter = 1;
  return QV_OK;
}

// Null or empty input adds nothing, so optional inputs can be passed without a check.
void append(plat::SecureBytes& to, const uint8_t* data, size_t length) {
  if (data != nullptr && length != 0) to.insert(to.end(), data, data + length);
}

}  // namespace

extern "C" {

// Zeroed memory leaves seedBits at 0, which generate and reseed take as "not instantiated".
int QVDrbg_NewContext(QVDrbgContext** out) {
  if (out == nullptr) return QV_ERR_NULL_OUTPUT;
  *out = static_cast<QVDrbgContext*>(std::calloc(1, sizeof(QVDrbgContext)));
  return *out ? QV_OK : QV_ERR_MEMORY;
}

void QVDrbg_FreeContext(QVDrbgContext* ctx) {
  if (ctx == nullptr) return;
  // V and C determine future output, so they are wiped before the memory goes back to the heap.
  plat::secureZero(ctx, sizeof *ctx);
  std::free(ctx);
}

// Each digest covers a counter byte, the requested bit count and the input; the digests are joined
// and the last is cut to fit. For 440 bits with SHA-256 that is 55 bytes: 32 from counter 1 and 23
// from counter 2.
int QVDrbg_HashDf(uint8_t* out, uint32_t outBits, const uint8_t* input, size_t inputLength, int hash) {
  int digestLength = QVHash_GetDigestLength(hash);
  // HAS-160 has a digest length too, so the lookup alone would not keep it out.
  if (hash < QV_HASH_SHA1 || hash > QV_HASH_SHA512) return QV_ERR_HASH;
  const uint8_t bitsField[4] = {uint8_t(outBits >> 24), uint8_t(outBits >> 16), uint8_t(outBits >> 8),
                                uint8_t(outBits)};
  size_t outLength = (size_t(outBits) + 7) / 8;
  uint8_t digest[QV_HASH_MAX_DIGEST];
  uint8_t counter = 1;
  int status = QV_OK;
  for (size_t done = 0; done < outLength; done += size_t(digestLength), ++counter) {
    status = qv::hashParts(hash, {{&counter, 1}, {bitsField, 4}, {input, inputLength}}, digest);
    // Leaving by break rather than return lets the digest be wiped on failure as well.
    if (status != QV_OK) break;
    std::memcpy(out + done, digest, std::min(size_t(digestLength), outLength - done));
  }
  plat::secureZero(digest, sizeof digest);
  return status;
}

// Hashes V, V+1, V+2 and so on until the output is full: 100 bytes with SHA-256 take digests of
// 32, 32, 32 and 4 bytes. A bit count that is not a multiple of 8 is rounded up to whole bytes.
int QVDrbg_Hashgen(uint8_t* out, uint64_t bits, const uint8_t* v, int seedBits, int hash) {
  int digestLength = QVHash_GetDigestLength(hash);
  if (hash < QV_HASH_SHA1 || hash > QV_HASH_SHA512) return QV_ERR_HASH;
  const size_t n = size_t(seedBits) / 8;
  uint8_t data[QV_DRBG_MAX_SEED_BYTES];
  // Counting happens on a copy, because generate still needs the original V for its state update.
  std::memcpy(data, v, n);
  const uint8_t one = 1;
  const size_t outLength = size_t((bits + 7) / 8);
  uint8_t digest[QV_HASH_MAX_DIGEST];
  int status = QV_OK;
  for (size_t done = 0; done < outLength; done += size_t(digestLength)) {
    size_t take = std::min(size_t(digestLength), outLength - done);
    // Whole digests go straight to the output.
    uint8_t* target = take == size_t(digestLength) ? out + done : digest;
    status = qv::hashParts(hash, {{data, n}}, target);
    if (status != QV_OK) break;
    if (target == digest) std::memcpy(out + done, digest, take);
    addBigEndian(data, n, &one, 1);
  }
  plat::secureZero(data, sizeof data);
  plat::secureZero(digest, sizeof digest);
  return status;
}

// ctx->hash must be set by the caller. The seed material is entropy, then nonce, then
// personalization.
int QVDrbg_Instantiate(QVDrbgContext* ctx, int strength, int predictionSetting, const uint8_t* nonce,
                       size_t nonceLength, const uint8_t* personalization, size_t personalizationLength,
                       const uint8_t* entropy, size_t entropyLength) try {
  if (ctx == nullptr) return QV_ERR_GENERIC;
  HashLimits limits;
  if (!limitsFor(ctx->hash, &limits)) return QV_ERR_HASH;
  ctx->seedBits = limits.seedBits;
  // The "maximum" marker is replaced before the comparison, which it would otherwise fail.
  if (strength == QV_DRBG_STRENGTH_MAX) strength = limits.maxStrength;
  if (strength > limits.maxStrength) return QV_ERR_DRBG_STRENGTH;
  ctx->strength = roundStrength(strength);

  EntropyInput input;
  int status = input.obtain(ctx, entropy, entropyLength);
  if (status != QV_OK) return status;
  plat::SecureBytes material;
  append(material, input.data(), input.length());
  append(material, nonce, nonceLength);
  append(material, personalization, personalizationLength);
  status = seedFromMaterial(ctx, material);
  if (status != QV_OK) return status;
  ctx->predictionSetting = predictionSetting;
  return QV_OK;
} catch (...) {  // the seed material could not be allocated
  return QV_ERR_MEMORY;
}

int QVDrbg_Reseed(QVDrbgContext* ctx, const uint8_t* additional, size_t additionalLength, const uint8_t* entropy,
                  size_t entropyLength) try {
  if (ctx == nullptr) return QV_ERR_GENERIC;
  if (ctx->seedBits == 0) return QV_ERR_GENERIC;  // never instantiated
  EntropyInput input;
  int status = input.obtain(ctx, entropy, entropyLength);
  if (status != QV_OK) return status;
  const uint8_t marker = 0x01;
  plat::SecureBytes material;
  // The old V goes into the new seed, so a reseed adds to the earlier state rather than discarding
  // it. Copying V also lets the derivation overwrite ctx->v. Success sets the counter back to 1.
  append(material, &marker, 1);
  append(material, ctx->v, seedBytes(ctx));
  append(material, input.data(), input.length());
  append(material, additional, additionalLength);
  return seedFromMaterial(ctx, material);
} catch (...) {
  return QV_ERR_MEMORY;
}

// The argument checks come before any change to the state. A request for 0 bits may pass a null
// output and still advances V and the counter.
int QVDrbg_Generate(QVDrbgContext* ctx, uint8_t* out, uint64_t bits, int strength, int predictionRequest,
                    const uint8_t* additional, size_t additionalLength, const uint8_t* entropy,
                    size_t entropyLength) {
  if (ctx == nullptr || ctx->seedBits == 0) return QV_ERR_GENERIC;
  if (bits > uint64_t(QV_DRBG_MAX_BYTES_PER_CALL) * 8) return QV_ERR_DRBG_TOO_MANY_BITS;
  if (bits != 0 && out == nullptr) return QV_ERR_NULL_OUTPUT;
  HashLimits limits;
  if (!limitsFor(ctx->hash, &limits)) return QV_ERR_HASH;
  if (strength == QV_DRBG_STRENGTH_MAX) strength = limits.maxStrength;
  // The maximum marker means the hash's limit, not the context's: with SHA-256 instantiated at 128
  // it becomes 256 and is refused.
  if (strength > ctx->strength) return QV_ERR_DRBG_GENERATE_STRENGTH;
  const bool prediction = predictionRequest == QV_DRBG_PREDICTION_REQUEST;
  if (prediction && ctx->predictionSetting == QV_DRBG_PREDICTION_UNSUPPORTED) return QV_ERR_DRBG_PREDICTION;

  int status;
  // Seeding sets the counter to 1 and each generate adds 1, so without other reseeds the 16th call
  // finds 16 and reseeds first, then the 31st.
  if (ctx->reseedCounter >= QV_DRBG_RESEED_INTERVAL || prediction) {
    status = QVDrbg_Reseed(ctx, additional, additionalLength, entropy, entropyLength);
    if (status != QV_OK) return status;
    additional = nullptr;  // used up by the reseed
    additionalLength = 0;
  }
  const size_t n = seedBytes(ctx);
  uint8_t digest[QV_HASH_MAX_DIGEST];
  const int digestLength = QVHash_GetDigestLength(ctx->hash);
  if (additional != nullptr && additionalLength != 0) {
    const uint8_t marker = 0x02;
    // Additional input enters by V = V + H(0x02 ‖ V ‖ additional), before any output is made.
    status = qv::hashParts(ctx->hash, {{&marker, 1}, {ctx->v, n}, {additional, additionalLength}}, digest);
    if (status != QV_OK) return status;
    addBigEndian(ctx->v, n, digest, size_t(digestLength));
  }
  status = QVDrbg_Hashgen(out, bits, ctx->v, ctx->seedBits, ctx->hash);
  if (status != QV_OK) return status;
  const uint8_t marker = 0x03;
  // This digest must be taken before the additions below, as it covers the V that the output came
  // from. The update is V = V + H(0x03 ‖ V) + C + counter, with the counter's value from before
  // its increment.
  status = qv::hashParts(ctx->hash, {{&marker, 1}, {ctx->v, n}}, digest);
  if (status != QV_OK) return status;
  const uint8_t counter[4] = {uint8_t(ctx->reseedCounter >> 24), uint8_t(ctx->reseedCounter >> 16),
                              uint8_t(ctx->reseedCounter >> 8), uint8_t(ctx->reseedCounter)};
  addBigEndian(ctx->v, n, digest, size_t(digestLength));
  addBigEndian(ctx->v, n, ctx->c, n);
  addBigEndian(ctx->v, n, counter, 4);
  ctx->reseedCounter += 1;
  plat::secureZero(digest, sizeof digest);
  return QV_OK;
}

int QVDrbg_InstantiateParams(QVDrbgContext* ctx, const QVDrbgParams* p) {
  int status = QVCrypto_EntryGuard();
  if (status != QV_OK) return status;
  if (ctx == nullptr || p == nullptr) return QV_ERR_GENERIC;
  // Instantiate reads the hash from the context, so it is stored first.
  ctx->hash = p->hash;
  return QVDrbg_Instantiate(ctx, p->instantiateStrength, p->predictionSetting, p->nonce, p->nonceLength,
                            p->personalization, p->personalizationLength, p->entropy, p->entropyLength);
}

int QVDrbg_GenerateParams(const QVDrbgParams* p, uint8_t* out, QVDrbgContext* ctx, size_t length) {
  int status = QVCrypto_EntryGuard();
  if (status != QV_OK) return status;
  if (ctx == nullptr || p == nullptr) return QV_ERR_GENERIC;
  // Checked before the bit count is formed, so a huge length cannot wrap
  // past the per-call limit.
  if (length > QV_DRBG_MAX_BYTES_PER_CALL) return QV_ERR_DRBG_TOO_MANY_BITS;
  return QVDrbg_Generate(ctx, out, uint64_t(length) * 8, p->generateStrength, p->predictionRequest, p->additional,
                         p->additionalLength, p->entropy, p->entropyLength);
}

int QVDrbg_ReseedParams(const QVDrbgParams* p, QVDrbgContext* ctx) {
  int status = QVCrypto_EntryGuard();
  if (status != QV_OK) return status;
  if (ctx == nullptr || p == nullptr) return QV_ERR_GENERIC;
  // A reseed has its own additional input field, so one parameter block can serve both generate
  // and reseed; the entropy field is shared.
  return QVDrbg_Reseed(ctx, p->reseedAdditional, p->reseedAdditionalLength, p->entropy, p->entropyLength);
}

}  // extern "C"
