/*
 * Loops over draws until the request is filled: 20000 bytes take draws of 8192, 8192 and 3616. A
 * failed draw leaves the bytes of earlier ones in `out`.
 */
#include "service/random.h"

#include <algorithm>

#include "base/toolkit_bridge.h"
#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::service {

void generateRandom(uint8_t* out, CK_ULONG length) {
  for (CK_ULONG done = 0; done < length;) {
    const CK_ULONG n = std::min(kRandomChunk, length - done);
    if (const int status = base::toolkitRandom(out + done, n)) {
      base::logDebug("(%s) random generator failed: %d.", "qeln::service::generateRandom", status);
      fail(CKR_FUNCTION_FAILED);
    }
    done += n;
  }
}

}  // namespace qeln::service
