// The C boundary of the S_ exports: C linkage (visibility comes from
// control_api.h; the version script picks the names), and a barrier that no
// exception crosses.
#pragma once
#include <exception>

#include "platform/debug_sink.h"
#include "tokenctl/fingerprint_login.h"
#include "tokenctl/s_result.h"

#define TOKENCTL_EXPORT extern "C"

namespace tokenctl {

// Runs `body` unless the library is not usable (its fingerprint login is
// not bound); any exception becomes 0xF00.
template <typename Body>
S_RESULT guardedExport(const char* name, Body&& body) noexcept {
  try {
    if (!fingerprintLoginReady()) return S_ERR_FAILED;
    return body();
  } catch (const std::exception& e) {
    plat::debugPrintf("LumoraControl: %s failed: %s\n", name, e.what());
  } catch (...) {
    plat::debugPrintf("LumoraControl: %s failed\n", name);
  }
  return S_ERR_FAILED;
}

inline bool validTokenNumber(int token) { return token >= 0 && token < kMaxTokens; }

}  // namespace tokenctl
