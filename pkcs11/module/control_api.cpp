#include "control_api.h"

#include "log/log_facade.h"

namespace qeln::module {

const std::array<const char*, kControlFnCount> kControlFnNames = {
    "S_GetTokenList", "S_OpenSession", "S_CloseSession", "S_GetCertificateList", "S_GetCertificate",
    "S_GetCertificateR", "S_GetKeyLength", "S_GenerateSignature", "S_GenerateKeyPair",
    "S_PushCertificate", "S_DeleteCertificate", "S_PutCertificateR", "S_StorePrivateKey",
    "S_StorePrivateKeyCRT", "S_StorePublicKey", "S_Decrypt", "S_GetTokenInfo", "S_Login", "S_Logout",
    "S_UpdatePIN", "S_DeleteKeyContext", "S_Finalize"};

// The control library reports here whether it could bind what it needs
// itself (a library constructor cannot make dlopen fail).
using LibraryReady_t = int32_t (*)(char* problem, int32_t capacity);
constexpr const char* kReadinessCheck = "S_LibraryReady";

bool ControlApi::load(const std::string& path, std::string* problem) {
  base::logDebug("(%s) start", "LoadControlLibrary");
  unload();
  plat::Library lib(path);
  if (!lib.loaded()) {
    *problem = "Failed to load library : " + path + " (" + lib.error() + ")";
    base::logError("%s", problem->c_str());
    return false;
  }
  auto missing = [&](const char* name) {
    *problem = std::string("GetProcAddress error : ") + name + " missing in " + path;
    base::logError("%s", problem->c_str());
    return false;
  };
  std::array<void*, kControlFnCount> bound{};
  for (int i = 0; i < kControlFnCount; ++i) {
    bound[i] = lib.symbol(kControlFnNames[i]);
    if (bound[i] == nullptr) return missing(kControlFnNames[i]);
  }
  // Without its readiness check the library cannot say that it failed to
  // bind the fingerprint login: it is not taken.
  auto ready = lib.function<LibraryReady_t>(kReadinessCheck);
  if (ready == nullptr) return missing(kReadinessCheck);
  char why[512] = {};
  if (ready(why, sizeof why) != 0) {
    *problem = path + " is not usable: " + why;
    base::logError("%s", problem->c_str());
    return false;
  }
  functions_ = bound;
  library_ = std::move(lib);
  base::logDebug("(%s) end.", "LoadControlLibrary");
  return true;
}

void ControlApi::unload() {
  functions_.fill(nullptr);
  // Moved out, so that its path and error texts go with it.
  plat::Library closing = std::move(library_);
}

}  // namespace qeln::module
