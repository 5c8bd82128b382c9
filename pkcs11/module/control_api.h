// The token control library as this module sees it: 22 functions bound by
// name when the module is loaded. The library and every name must be there,
// or the module refuses to work.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "module/model_lock.h"
#include "platform/dynload.h"

namespace qeln::module {

// Binding order; the index of each function in ControlApi.
enum ControlFn : int {
  kGetTokenList, kOpenSession, kCloseSession, kGetCertificateList, kGetCertificate,
  kGetCertificateR, kGetKeyLength, kGenerateSignature, kGenerateKeyPair, kPushCertificate,
  kDeleteCertificate, kPutCertificateR, kStorePrivateKey, kStorePrivateKeyCRT, kStorePublicKey,
  kDecrypt, kGetTokenInfo, kLogin, kLogout, kUpdatePIN, kDeleteKeyContext, kFinalize,
  kControlFnCount
};

extern const std::array<const char*, kControlFnCount> kControlFnNames;

// The bound functions' types (status results are int32_t S_RESULT values).
using S_GetTokenList_t = int32_t (*)(char* names, int32_t* length);
using S_OpenSession_t = int32_t (*)(int32_t token);
using S_CloseSession_t = int32_t (*)(int32_t token);
using S_GetTokenInfo_t = int32_t (*)(int32_t token, uint8_t* info, int32_t* infoLength,
                                     int32_t* freeSpace, int32_t* pinTries);
using S_Login_t = int32_t (*)(int32_t token, const uint8_t* pin, int32_t length);
using S_Logout_t = int32_t (*)(int32_t token);
using S_UpdatePIN_t = int32_t (*)(int32_t token, const uint8_t* oldPin, int32_t oldLength, const uint8_t* newPin,
                                  int32_t newLength);
using S_Finalize_t = int32_t (*)(int32_t token);
using S_GetCertificateList_t = int32_t (*)(int32_t token, int32_t* count, int32_t* index, int32_t* length);
using S_GetCertificate_t = int32_t (*)(int32_t token, int32_t index, uint8_t* certificate);
using S_GetCertificateR_t = int32_t (*)(int32_t token, int32_t index, uint8_t* r);
using S_PutCertificateR_t = int32_t (*)(int32_t token, int32_t index, const uint8_t* r);
using S_PushCertificate_t = int32_t (*)(int32_t token, int32_t index, const uint8_t* certificate, int32_t length,
                                        int32_t kind, const uint8_t* r, int32_t* indexOut);
using S_DeleteCertificate_t = int32_t (*)(int32_t token, int32_t index);
using S_DeleteKeyContext_t = int32_t (*)(int32_t token, int32_t index);
using S_StorePublicKey_t = int32_t (*)(int32_t token, int32_t index, int32_t bits, const uint8_t* modulus,
                                       const uint8_t* exponent, int32_t* indexOut);
using S_StorePrivateKeyCRT_t = int32_t (*)(int32_t token, int32_t index, int32_t bits, const uint8_t* p,
                                           const uint8_t* q, const uint8_t* dp, const uint8_t* dq,
                                           const uint8_t* qinv, int32_t* indexOut);

// A bound function called without the object model's lock: the call is an
// exchange with the token, and may hold the fingerprint prompt.
template <typename Fn>
class ControlCall;
template <typename R, typename... Args>
class ControlCall<R (*)(Args...)> {
 public:
  explicit ControlCall(R (*function)(Args...)) : function_(function) {}
  R operator()(Args... args) const {
    ModelLock::Released released;
    return function_(args...);
  }
  bool bound() const { return function_ != nullptr; }

 private:
  R (*function_)(Args...);
};

class ControlApi {
 public:
  // Loads the library at `path` and binds every name. On failure `problem`
  // says which file or name was missing and nothing stays loaded.
  bool load(const std::string& path, std::string* problem);
  void unload();
  bool loaded() const { return library_.loaded(); }

  // The function to call.
  template <typename Fn>
  ControlCall<Fn> call(ControlFn which) const { return ControlCall<Fn>(get<Fn>(which)); }
  // The bound pointer itself (tests keep and restore it).
  template <typename Fn>
  Fn get(ControlFn which) const { return reinterpret_cast<Fn>(functions_[which]); }

  // For tests that stand in for the library.
  void setForTest(ControlFn which, void* function) { functions_[which] = function; }

 private:
  plat::Library library_;
  std::array<void*, kControlFnCount> functions_{};
};

}  // namespace qeln::module
