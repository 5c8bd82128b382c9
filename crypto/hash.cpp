/*
 * Offers one hash interface over the SHA family and HAS-160. A context records the algorithm and
 * its family and owns a heap state sized for that family; init starts the state, and update and
 * final pass it to the matching implementation. The SHA functions choose by a core index stored in
 * the state when it is started, so init must come before update and final. SHA-1 and HAS-160 start
 * only in non-approved mode.
 */
#include "crypto/hash.h"

#include <cstdlib>
#include <new>

#include "crypto/internal/sha_state.h"
#include "crypto/module_state.h"
#include "crypto/status.h"
#include "platform/secure.h"

namespace {

struct AlgInfo {
  int digest;
  int block;
  int family;
  // Selects the update and result functions for SHA; HAS-160 does not use it and holds -1.
  int coreIndex;
};

const AlgInfo* lookup(int alg) {
  // Rows are indexed by alg - QV_HASH_SHA1, so their order must follow the algorithm numbers.
  static const AlgInfo table[] = {
      {20, 64, QV_HASH_FAMILY_SHA, 0},  {28, 64, QV_HASH_FAMILY_SHA, 1},  {32, 64, QV_HASH_FAMILY_SHA, 2},
      {48, 128, QV_HASH_FAMILY_SHA, 3}, {64, 128, QV_HASH_FAMILY_SHA, 4}, {20, 64, QV_HASH_FAMILY_HAS160, -1}};
  if (alg < QV_HASH_SHA1 || alg > QV_HASH_HAS160) return nullptr;
  return &table[alg - QV_HASH_SHA1];
}

// Used for both allocation and wiping, so the two sizes agree.
size_t stateSize(int family) {
  return family == QV_HASH_FAMILY_SHA ? sizeof(QVShaState) : sizeof(QVHas160Context);
}

// The family gives the size to wipe, so it must still be set when this runs.
void freeState(QVHashContext* ctx) {
  if (ctx->state != nullptr) {
    plat::secureZero(ctx->state, stateSize(ctx->family));
    std::free(ctx->state);
  }
  ctx->state = nullptr;
}

int has160Digest(uint8_t* out, const uint8_t* data, size_t length) {
  if (QVCrypto_GetNonApprovedMode() != 1) return QV_ERR_HASH;
  return QVHas160_Digest(data, length, out);
}

}  // namespace

namespace qv {

int startShaState(QVShaState* sha, int alg) {
  switch (alg) {
    case QV_HASH_SHA1: QVSha1_Starts(&sha->core.sha1); break;
    // SHA-224 and SHA-256 share one core type, and so do SHA-384 and SHA-512; the flag picks the
    // variant at the start, the core index at the end.
    case QV_HASH_SHA224: QVSha256_Starts(&sha->core.sha256, 1); break;
    case QV_HASH_SHA256: QVSha256_Starts(&sha->core.sha256, 0); break;
    case QV_HASH_SHA384: QVSha512_Starts(&sha->core.sha512, 1); break;
    case QV_HASH_SHA512: QVSha512_Starts(&sha->core.sha512, 0); break;
    default: return QV_ERR_HASH;
  }
  sha->coreIndex = lookup(alg)->coreIndex;
  return QV_OK;
}

}  // namespace qv

extern "C" {

int QVHash_GetDigestLength(int alg) {
  const AlgInfo* info = lookup(alg);
  // An unknown algorithm gives an error code in place of a length, so callers must rule that out
  // before using the result as a size.
  return info ? info->digest : QV_ERR_HASH;
}

int QVHash_GetBlockLength(int alg) {
  const AlgInfo* info = lookup(alg);
  return info ? info->block : QV_ERR_HASH;
}

int QVHash_InitContext(QVHashContext* ctx, int alg) {
  if (ctx == nullptr) return QV_ERR_GENERIC;
  ctx->type = alg;
  // Any earlier state pointer is dropped without being freed, so a context in use must be cleared
  // before it is set up again.
  ctx->state = nullptr;
  const AlgInfo* info = lookup(alg);
  if (info == nullptr) {
    ctx->family = QV_HASH_FAMILY_UNKNOWN;
    return QV_ERR_HASH;
  }
  ctx->family = info->family;
  ctx->state = std::calloc(1, stateSize(info->family));
  return ctx->state ? QV_OK : QV_ERR_MEMORY;
}

int QVHash_NewContext(QVHashContext** out, int alg) {
  if (out == nullptr) return QV_ERR_NULL_OUTPUT;
  *out = nullptr;
  auto* ctx = static_cast<QVHashContext*>(std::calloc(1, sizeof(QVHashContext)));
  if (ctx == nullptr) return QV_ERR_MEMORY;
  int status = QVHash_InitContext(ctx, alg);
  if (status != QV_OK) {
    // A failed setup leaves the state null, so only the context itself is freed and the caller's
    // pointer stays null.
    QVHash_FreeContext(ctx);
    return status;
  }
  *out = ctx;
  return QV_OK;
}

int QVHash_ClearContext(QVHashContext* ctx) {
  if (ctx == nullptr) return QV_OK;
  // Must come before the family is reset, which would change the size being wiped.
  freeState(ctx);
  ctx->type = 0;
  ctx->family = 0;
  return QV_OK;
}

int QVHash_FreeContext(QVHashContext* ctx) {
  if (ctx == nullptr) return QV_OK;
  QVHash_ClearContext(ctx);
  std::free(ctx);
  return QV_OK;
}

// May be called again on the same context to begin a new message. The approved-mode rule is
// checked here and not in update or final.
int QVHash_Init(QVHashContext* ctx) {
  int status = QVCrypto_CheckState();
  if (status != QV_OK) return status;
  if (ctx == nullptr) return QV_ERR_GENERIC;
  const bool nonApproved = QVCrypto_GetNonApprovedMode() == 1;
  if (ctx->family == QV_HASH_FAMILY_SHA) {
    if (ctx->state == nullptr) return QV_ERR_ARGUMENT;
    if (ctx->type == QV_HASH_SHA1 && !nonApproved) return QV_ERR_HASH;
    return qv::startShaState(static_cast<QVShaState*>(ctx->state), ctx->type);
  }
  if (ctx->family == QV_HASH_FAMILY_HAS160) {
    if (!nonApproved) return QV_ERR_HASH;
    if (ctx->state == nullptr) return QV_ERR_ARGUMENT;
    QVHas160_Starts(static_cast<QVHas160Context*>(ctx->state));
    return QV_OK;
  }
  return QV_ERR_HASH;
}

int QVHash_Update(QVHashContext* ctx, const uint8_t* data, size_t length) {
  int status = QVCrypto_CheckState();
  if (status != QV_OK) return status;
  if (ctx == nullptr) return QV_ERR_GENERIC;
  if (ctx->family == QV_HASH_FAMILY_SHA) return QVHash_UpdateCore(data, length, static_cast<QVShaState*>(ctx->state));
  if (ctx->family == QV_HASH_FAMILY_HAS160) {
    return QVHas160_Update(static_cast<QVHas160Context*>(ctx->state), data, length);
  }
  return QV_ERR_HASH;
}

int QVHash_Final(QVHashContext* ctx, uint8_t* out) {
  int status = QVCrypto_CheckState();
  if (status != QV_OK) return status;
  if (ctx == nullptr) return QV_ERR_GENERIC;
  if (ctx->family == QV_HASH_FAMILY_SHA) return QVHash_FinalCore(static_cast<QVShaState*>(ctx->state), out);
  if (ctx->family == QV_HASH_FAMILY_HAS160) return QVHas160_Final(static_cast<QVHas160Context*>(ctx->state), out);
  return QV_ERR_HASH;
}

int QVHash_Digest(uint8_t* out, int alg, const uint8_t* data, size_t length) {
  // HAS-160 takes a path without a context, so nothing is allocated for it.
  if (alg == QV_HASH_HAS160) {
    int status = QVCrypto_CheckState();
    return status == QV_OK ? has160Digest(out, data, length) : status;
  }
  QVHashContext ctx{};
  int status = QVHash_InitContext(&ctx, alg);
  if (status == QV_OK) status = QVHash_Init(&ctx);
  if (status == QV_OK) status = QVCrypto_CheckState();
  if (status == QV_OK) status = QVHash_Update(&ctx, data, length);
  if (status == QV_OK) status = QVHash_Final(&ctx, out);
  // Runs on success and failure alike; the state is null if setup failed.
  freeState(&ctx);
  return status;
}

int QVHash_UpdateCore(const uint8_t* data, size_t length, QVShaState* state) {
  if (state == nullptr) return QV_ERR_ARGUMENT;
  switch (state->coreIndex) {
    case 0: return QVSha1_Update(&state->core.sha1, data, length);
    case 1:
    case 2: return QVSha256_Update(&state->core.sha256, data, length);
    case 3:
    case 4: return QVSha512_Update(&state->core.sha512, data, length);
    default: return QV_ERR_BAD_CORE;
  }
}

int QVHash_FinalCore(QVShaState* state, uint8_t* out) {
  if (state == nullptr) return QV_ERR_ARGUMENT;
  switch (state->coreIndex) {
    case 0: return QVSha1_Result(&state->core.sha1, out);
    case 1: return QVSha224_Result(&state->core.sha256, out);
    case 2: return QVSha256_Result(&state->core.sha256, out);
    // The 512-bit core has one result function for both variants, told apart by digest length: 48
    // bytes for SHA-384, 64 for SHA-512.
    case 3: return QVSha512_Result(&state->core.sha512, out, 48);
    case 4: return QVSha512_Result(&state->core.sha512, out, 64);
    default: return QV_ERR_BAD_CORE;
  }
}

}  // extern "C"
