/*
 * Loads the user API library, looks up its entries and runs the fingerprint login through them. A
 * TokenApiBinding reads the folder setting once, in its constructor, so a later setTokenApiFolder
 * affects only bindings made afterwards.
 */
#include "manager/token_api.h"

#include <mutex>

#include "platform/message_box.h"
#include "platform/paths.h"

namespace manager {

namespace {

constexpr const char* kLibraryName = "LumoraTokenAPI.dll";
// The order must match the Entry enum, which the getters use as index: kLogoutSC is 4, the place
// of "bioLogoutSC".
constexpr const char* kEntryNames[] = {
    "bioOpenin",     "bioCloseOut",       "bioLoginBioAuth", "bioLoginSC", "bioLogoutSC",
    "bioGetTokenInfo", "bioGetCertificate", "bioGetRandom",    "bioGetSign", "bioRSAPriDec",
    "bioGetIDN",     "bioGetCSN",         "bioGenDevAuth",   "bioGetManufacture"};

std::mutex folderLock;
std::string folderSetting;

}  // namespace

std::string tokenApiFolder() {
  {
    std::lock_guard<std::mutex> lock(folderLock);
    // The string is copied while the lock is held, so a concurrent setTokenApiFolder cannot change
    // it midway.
    if (!folderSetting.empty()) return folderSetting;
  }
  return plat::programDirectory();
}

void setTokenApiFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folderLock);
  folderSetting = folder;
}

TokenApiBinding::TokenApiBinding() {
  // Catches a name added or dropped without kEntryCount, but not two names swapped.
  static_assert(sizeof kEntryNames / sizeof kEntryNames[0] == kEntryCount);
  const std::string folder = tokenApiFolder();
  // No folder means no library: a bare name would make dlopen search.
  if (folder.empty()) return;
  library_ = plat::Library(plat::joinPath(folder, plat::mapLibraryName(kLibraryName)));
  if (!library_.loaded()) return;
  for (int i = 0; i < kEntryCount; ++i) entries_[i] = library_.symbol(kEntryNames[i]);
}

bool holdsFingerprint(CCtrlOrvaneSensor& controller) {
  // The order counts: the template count is read only after a successful refresh.
  return controller.isOpened() && controller.UpdateDBUserInfo() == 0 && controller.m_nUserTemplateCount > 0;
}

bool CTokenApi::LoginWithFingerprint(CCtrlOrvaneSensor* controller) {
  if (api_.bioOpenin() == nullptr || api_.bioCloseOut() == nullptr || api_.bioLoginBioAuth() == nullptr) {
    plat::messageBox(kNotLoadedText);
    return false;
  }
  if (controller == nullptr) return false;
  if (!holdsFingerprint(*controller)) {
    plat::messageBox(kNoFingerprintText);
    return false;
  }
  // A repeated login reuses the open handle. After a failed login the session stays open until the
  // destructor closes it.
  if (!opened_) {
    if (api_.bioOpenin()(&handle_) != 0) return false;
    opened_ = true;
  }
  return api_.bioLoginBioAuth()(handle_) == 0;
}

CTokenApi::~CTokenApi() {
  // api_ is destroyed after this body, so the library is still loaded during the call.
  if (opened_ && api_.bioCloseOut() != nullptr) api_.bioCloseOut()(handle_);
}

}  // namespace manager
