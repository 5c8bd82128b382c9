// The entropy pool: 256 bytes from the platform's random source, folded over
// a pool of the requested size.
#include <cstring>

#include "crypto/drbg.h"
#include "crypto/module_state.h"
#include "crypto/status.h"
#include "platform/random.h"
#include "platform/secure.h"

namespace {
constexpr size_t kPlatformBytes = 256;
}

extern "C" {

// XORs bytes in, wrapping at the pool's end. The position stays in the pool, so a further call
// continues where the last one stopped.
void QVEntropy_Mix(QVEntropyPool* pool, const uint8_t* bytes, size_t count) {
  if (pool == nullptr || pool->buffer == nullptr || pool->size == 0) return;
  for (size_t i = 0; i < count; ++i) {
    if (pool->position >= pool->size) pool->position = 0;
    pool->buffer[pool->position++] ^= bytes[i];
  }
}

int QVEntropy_Gather(uint8_t* buffer, size_t length) {
  int status = QVCrypto_CheckState();
  if (status != QV_OK) return status;
  if (buffer == nullptr || length == 0) return QV_ERR_GENERIC;
  // The pool works directly on the caller's buffer. With 120 bytes the 256 platform bytes go round
  // twice with 16 left over, so the first 16 positions receive three bytes and the others two.
  QVEntropyPool pool{buffer, 0, length};
  uint8_t platformBytes[kPlatformBytes];
  if (!plat::randomBytes(platformBytes, sizeof platformBytes)) {
    plat::secureZero(platformBytes, sizeof platformBytes);
    return QV_ERR_ENTROPY_SOURCE;
  }
  QVEntropy_Mix(&pool, platformBytes, sizeof platformBytes);
  plat::secureZero(platformBytes, sizeof platformBytes);
  return QV_OK;
}

}  // extern "C"
