/*
 * Feeds the parts in list order into one stack state, so the digest equals that of the joined
 * bytes.
 */
#include "crypto/internal/hash_parts.h"

#include "crypto/hash.h"
#include "crypto/internal/sha_state.h"
#include "crypto/status.h"
#include "platform/secure.h"

namespace qv {

int hashParts(int alg, std::initializer_list<ByteSpan> parts, uint8_t* out) {
  QVShaState state;
  if (startShaState(&state, alg) != QV_OK) return QV_ERR_HASH;
  int status = QV_OK;
  for (const ByteSpan& part : parts) {
    if (part.length == 0) continue;
    status = QVHash_UpdateCore(part.data, part.length, &state);
    // Leaves the loop rather than the function, so the state is still wiped below.
    if (status != QV_OK) break;
  }
  if (status == QV_OK) status = QVHash_FinalCore(&state, out);
  plat::secureZero(&state, sizeof state);
  return status;
}

}  // namespace qv
