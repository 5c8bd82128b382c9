// The user API's exports. No exception leaves them; the calls that are not
// built yet check the handle and answer kNotSupported.
#include <cstdint>

#include "platform/debug_sink.h"
#include "userapi/result_codes.h"
#include "userapi/shared_state.h"
#include "userapi/user_api.h"

using userapi::UserApi;

#define TOKENAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename Body>
int32_t guarded(const char* name, Body body) {
  try {
    return body();
  } catch (...) {
    plat::debugPrintf("%s: failed\n", name);
    return userapi::kTransport;
  }
}

int32_t notSupported(const char* name, int32_t handle) {
  return guarded(name, [&] {
    const int32_t checked = UserApi::instance().checkHandle(handle);
    return checked != userapi::kOk ? checked : userapi::kNotSupported;
  });
}

int32_t notSupportedWithoutHandle(const char* name) {
  return guarded(name, [&] {
    const int32_t checked = UserApi::instance().checkOpen();
    return checked != userapi::kOk ? checked : userapi::kNotSupported;
  });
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

TOKENAPI_EXPORT int32_t bioLoginSC(int32_t handle, const uint8_t*) { return notSupported("bioLoginSC", handle); }

TOKENAPI_EXPORT int32_t bioLogoutSC(int32_t handle) { return notSupported("bioLogoutSC", handle); }

TOKENAPI_EXPORT int32_t bioGetCertificate(int32_t handle, int32_t, int32_t, uint8_t*, int32_t*) {
  return notSupported("bioGetCertificate", handle);
}

TOKENAPI_EXPORT int32_t bioGetRandom(int32_t handle, int32_t, int32_t, uint8_t*) {
  return notSupported("bioGetRandom", handle);
}

TOKENAPI_EXPORT int32_t bioGetSign(int32_t handle, int32_t, int32_t, uint8_t*, const uint8_t*, int32_t) {
  return notSupported("bioGetSign", handle);
}

TOKENAPI_EXPORT int32_t bioRSAPriDec(int32_t handle, int32_t, int32_t, uint8_t*, const uint8_t*, int32_t) {
  return notSupported("bioRSAPriDec", handle);
}

TOKENAPI_EXPORT int32_t bioGetTokenInfo(int32_t handle, int32_t, uint8_t*) {
  return notSupported("bioGetTokenInfo", handle);
}

TOKENAPI_EXPORT int32_t bioGetIDN(int32_t handle, int32_t, char*, int32_t*) { return notSupported("bioGetIDN", handle); }

TOKENAPI_EXPORT int32_t bioGetCSN(int32_t handle, uint8_t*, int32_t*) { return notSupported("bioGetCSN", handle); }

TOKENAPI_EXPORT int32_t bioGenDevAuth(int32_t handle, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*) {
  return notSupported("bioGenDevAuth", handle);
}

TOKENAPI_EXPORT int32_t bioGetManufacture(int32_t handle, uint8_t*, int32_t*) {
  return notSupported("bioGetManufacture", handle);
}

TOKENAPI_EXPORT int32_t bioSetUserID(uint32_t) { return notSupportedWithoutHandle("bioSetUserID"); }

TOKENAPI_EXPORT int32_t bioGetUserID(uint32_t*) { return notSupportedWithoutHandle("bioGetUserID"); }

// The library keeps no smart-card handle.
TOKENAPI_EXPORT double* PCSC_GetLasthCard(double* out) {
  if (out != nullptr) *out = 0.0;
  return out;
}
