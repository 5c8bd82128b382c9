// Hash_DRBG (NIST SP 800-90A) over SHA-1 and the SHA-2 hashes, without
// prediction resistance, and its entropy pool.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_DRBG_MAX_SEED_BYTES 111    // seedlen 888 bits
#define QV_DRBG_MAX_BYTES_PER_CALL 8192
#define QV_DRBG_RESEED_INTERVAL 16    // reseed before every 16th generate
#define QV_DRBG_STRENGTH_MAX 0xffff   // "the hash's maximum"
#define QV_DRBG_PREDICTION_UNSUPPORTED 2
#define QV_DRBG_PREDICTION_REQUEST 1

typedef struct QVDrbgContext {
  int hash;                 // QVHashAlg 3..7
  uint8_t v[QV_DRBG_MAX_SEED_BYTES];
  uint8_t c[QV_DRBG_MAX_SEED_BYTES];
  uint32_t reseedCounter;
  int strength;             // 80, 112, 128, 192 or 256 bits
  int seedBits;             // 440 or 888
  int predictionSetting;    // 2 not supported
} QVDrbgContext;

// The parameter block of the wrappers; entropy is set only by tests (null
// gathers from the platform).
typedef struct QVDrbgParams {
  const uint8_t* entropy;
  uint32_t entropyLength;
  int hash;
  int instantiateStrength;
  int predictionSetting;
  const uint8_t* nonce;
  uint32_t nonceLength;
  const uint8_t* personalization;
  uint32_t personalizationLength;
  int generateStrength;
  int predictionRequest;
  const uint8_t* additional;
  uint32_t additionalLength;
  const uint8_t* reseedAdditional;
  uint32_t reseedAdditionalLength;
} QVDrbgParams;

int QVDrbg_NewContext(QVDrbgContext** out);
// Wipes and frees; takes null.
void QVDrbg_FreeContext(QVDrbgContext* ctx);

int QVDrbg_Instantiate(QVDrbgContext* ctx, int strength, int predictionSetting, const uint8_t* nonce,
                       size_t nonceLength, const uint8_t* personalization, size_t personalizationLength,
                       const uint8_t* entropy, size_t entropyLength);
int QVDrbg_Generate(QVDrbgContext* ctx, uint8_t* out, uint64_t bits, int strength, int predictionRequest,
                    const uint8_t* additional, size_t additionalLength, const uint8_t* entropy,
                    size_t entropyLength);
int QVDrbg_Reseed(QVDrbgContext* ctx, const uint8_t* additional, size_t additionalLength, const uint8_t* entropy,
                  size_t entropyLength);

int QVDrbg_InstantiateParams(QVDrbgContext* ctx, const QVDrbgParams* params);
int QVDrbg_GenerateParams(const QVDrbgParams* params, uint8_t* out, QVDrbgContext* ctx, size_t length);
int QVDrbg_ReseedParams(const QVDrbgParams* params, QVDrbgContext* ctx);

int QVDrbg_HashDf(uint8_t* out, uint32_t outBits, const uint8_t* input, size_t inputLength, int hash);
int QVDrbg_Hashgen(uint8_t* out, uint64_t bits, const uint8_t* v, int seedBits, int hash);

typedef struct QVEntropyPool {
  uint8_t* buffer;
  size_t position;
  size_t size;
} QVEntropyPool;

// Fills `buffer` (zeroed by the caller) with the platform's random bytes,
// folded over the pool; 306 when the platform source fails.
int QVEntropy_Gather(uint8_t* buffer, size_t length);
void QVEntropy_Mix(QVEntropyPool* pool, const uint8_t* bytes, size_t count);

#ifdef __cplusplus
}
#endif
