// The hash front: one context type over SHA-1, SHA-224/256, SHA-384/512 and
// HAS-160, and a one-shot digest. SHA-1 and HAS-160 start only while the
// module's non-approved flag is 1.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypto/has160.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"

#ifdef __cplusplus
extern "C" {
#endif

enum QVHashAlg {
  QV_HASH_SHA1 = 3,
  QV_HASH_SHA224 = 4,
  QV_HASH_SHA256 = 5,
  QV_HASH_SHA384 = 6,
  QV_HASH_SHA512 = 7,
  QV_HASH_HAS160 = 8,
};

enum QVHashFamily { QV_HASH_FAMILY_SHA = 1, QV_HASH_FAMILY_HAS160 = 2, QV_HASH_FAMILY_UNKNOWN = 202 };

#define QV_HASH_MAX_DIGEST 64
#define QV_HASH_MAX_BLOCK 128

// The SHA family's state: which core (0 SHA-1, 1 SHA-224, 2 SHA-256,
// 3 SHA-384, 4 SHA-512) and that core's context.
typedef struct QVShaState {
  int coreIndex;
  union {
    QVSha1Context sha1;
    QVSha256Context sha256;
    QVSha512Context sha512;
  } core;
} QVShaState;

typedef struct QVHashContext {
  int type;    // QVHashAlg
  int family;  // QVHashFamily
  void* state; // QVShaState or QVHas160Context, owned; wiped when freed
} QVHashContext;

int QVHash_GetDigestLength(int alg);
int QVHash_GetBlockLength(int alg);

int QVHash_NewContext(QVHashContext** out, int alg);
int QVHash_InitContext(QVHashContext* ctx, int alg);
int QVHash_ClearContext(QVHashContext* ctx);
int QVHash_FreeContext(QVHashContext* ctx);

int QVHash_Init(QVHashContext* ctx);
int QVHash_Update(QVHashContext* ctx, const uint8_t* data, size_t length);
// Writes QVHash_GetDigestLength(type) bytes.
int QVHash_Final(QVHashContext* ctx, uint8_t* out);
int QVHash_Digest(uint8_t* out, int alg, const uint8_t* data, size_t length);

// Family level, on a state directly.
int QVHash_UpdateCore(const uint8_t* data, size_t length, QVShaState* state);
int QVHash_FinalCore(QVShaState* state, uint8_t* out);

#ifdef __cplusplus
}
#endif
