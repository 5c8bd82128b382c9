// The user API's exports. No exception leaves them.
#include <cstdint>

#include "platform/debug_sink.h"
#include "userapi/result_codes.h"
#include "userapi/shared_state.h"
#include "userapi/user_api.h"

using userapi::UserApi;

// C linkage keeps the names unmangled for lookup by name, and default visibility keeps them
// exported even in a build that hides symbols by default.
#define TOKENAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs an export's body and turns any exception into a result code. The bodies fetch
// UserApi::instance() inside the lambda, so an exception thrown while the instance is first
// obtained is caught as well.
template <typename Body>
int32_t guarded(const char* name, Body body) {
  try {
    return body();
  } catch (...) {
    // The name goes to the debug output alone. The caller gets kTransport, the same code as a
    // failed transport, so this line is what tells the two apart.
    plat::debugPrintf("%s: failed\n", name);
    return userapi::kTransport;
  }
}

// The last process to unload the library wipes the shared block.
__attribute__((destructor)) void detachSharedState() { userapi::SharedState::release(); }

}  // namespace

TOKENAPI_EXPORT int32_t bioOpenin(int32_t* handle) {
  return guarded("bioOpenin", [&] { return UserApi::instance().open(handle); });
}

TOKENAPI_EXPORT int32_t bioCloseOut(int32_t handle) {
  return guarded("bioCloseOut", [&] { return UserApi::instance().close(handle); });
}

TOKENAPI_EXPORT int32_t bioLoginBioAuth(int32_t handle) {
  return guarded("bioLoginBioAuth", [&] { return UserApi::instance().loginBioAuth(handle); });
}

TOKENAPI_EXPORT int32_t bioLoginSC(int32_t handle, const uint8_t* pin) {
  return guarded("bioLoginSC", [&] { return UserApi::instance().loginPin(handle, pin); });
}

TOKENAPI_EXPORT int32_t bioLogoutSC(int32_t handle) {
  return guarded("bioLogoutSC", [&] { return UserApi::instance().logoutPin(handle); });
}

// As in the other exports, the handle and pointers pass through unexamined at this layer; what a
// null or stale one leads to is decided in UserApi.
TOKENAPI_EXPORT int32_t bioGetCertificate(int32_t handle, int32_t type, int32_t kind, uint8_t* cert, int32_t* certLen) {
  return guarded("bioGetCertificate", [&] { return UserApi::instance().getCertificate(handle, type, kind, cert, certLen); });
}

// No length is passed in either direction, so the caller must know how much room r needs.
TOKENAPI_EXPORT int32_t bioGetRandom(int32_t handle, int32_t type, int32_t kind, uint8_t* r) {
  return guarded("bioGetRandom", [&] { return UserApi::instance().getRandom(handle, type, kind, r); });
}

// The output buffer comes before the input, and len describes the input. The size of out is not
// passed, so the caller must provide room for the whole result.
TOKENAPI_EXPORT int32_t bioGetSign(int32_t handle, int32_t type, int32_t kind, uint8_t* out, const uint8_t* in,
                                   int32_t len) {
  return guarded("bioGetSign", [&] { return UserApi::instance().sign(handle, type, kind, out, in, len); });
}

// Uses the same argument order as bioGetSign; swapping the two buffers would still compile for a
// caller with non-const pointers.
TOKENAPI_EXPORT int32_t bioRSAPriDec(int32_t handle, int32_t type, int32_t kind, uint8_t* out, const uint8_t* in,
                                     int32_t len) {
  return guarded("bioRSAPriDec", [&] { return UserApi::instance().decrypt(handle, type, kind, out, in, len); });
}

TOKENAPI_EXPORT int32_t bioGetTokenInfo(int32_t handle, int32_t type, uint8_t* out) {
  return guarded("bioGetTokenInfo", [&] { return UserApi::instance().tokenInfo(handle, type, out); });
}

TOKENAPI_EXPORT int32_t bioGetIDN(int32_t handle, int32_t type, char* idn, int32_t* len) {
  return guarded("bioGetIDN", [&] { return UserApi::instance().idn(handle, type, idn, len); });
}

TOKENAPI_EXPORT int32_t bioGetCSN(int32_t handle, uint8_t* out, int32_t* len) {
  return guarded("bioGetCSN", [&] { return UserApi::instance().csn(handle, out, len); });
}

// Here the input comes first, the reverse of bioGetSign and bioRSAPriDec, and the output has a
// length pointer of its own.
TOKENAPI_EXPORT int32_t bioGenDevAuth(int32_t handle, int32_t p2, const uint8_t* in, int32_t len, uint8_t* out,
                                      int32_t* outLen) {
  return guarded("bioGenDevAuth", [&] { return UserApi::instance().deviceAuth(handle, p2, in, len, out, outLen); });
}

TOKENAPI_EXPORT int32_t bioGetManufacture(int32_t handle, uint8_t* out, int32_t* len) {
  return guarded("bioGetManufacture", [&] { return UserApi::instance().manufacture(handle, out, len); });
}

// This export and bioGetUserID take no handle, so UserApi gets no session to check for them.
TOKENAPI_EXPORT int32_t bioSetUserID(uint32_t user) {
  return guarded("bioSetUserID", [&] { return UserApi::instance().setUserId(user); });
}

TOKENAPI_EXPORT int32_t bioGetUserID(uint32_t* user) {
  return guarded("bioGetUserID", [&] { return UserApi::instance().getUserId(user); });
}

// The library keeps no smart-card handle.
TOKENAPI_EXPORT double* PCSC_GetLasthCard(double* out) {
  // A null out is allowed and is returned as null. Nothing here can throw, which is why guarded is
  // not used.
  if (out != nullptr) *out = 0.0;
  return out;
}
