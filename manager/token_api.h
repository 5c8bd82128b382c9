// The manager's binding of the user API library, LumoraTokenAPI.so, loaded
// at run time from the program's own folder (never the current one) for the
// fingerprint login in front of a PIN change, a token reset and the token
// information read.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "device/controller/ctrl_orvane_sensor.h"
#include "platform/dynload.h"

namespace manager {

// The folder the user API is loaded from: the running program's own, unless
// a test named another.
std::string tokenApiFolder();
void setTokenApiFolder(const std::string& folder);

// The library and its 14 entries, looked up by name; a missing name leaves
// its entry empty, a failed load leaves every entry empty.
class TokenApiBinding {
 public:
  using HandleOut = int32_t (*)(int32_t*);
  using OnHandle = int32_t (*)(int32_t);

  TokenApiBinding();
  TokenApiBinding(const TokenApiBinding&) = delete;
  TokenApiBinding& operator=(const TokenApiBinding&) = delete;

  bool loaded() const { return library_.loaded(); }
  HandleOut bioOpenin() const { return reinterpret_cast<HandleOut>(entries_[kOpenin]); }
  OnHandle bioCloseOut() const { return reinterpret_cast<OnHandle>(entries_[kCloseOut]); }
  OnHandle bioLoginBioAuth() const { return reinterpret_cast<OnHandle>(entries_[kLoginBioAuth]); }
  OnHandle bioLogoutSC() const { return reinterpret_cast<OnHandle>(entries_[kLogoutSC]); }

 private:
  enum Entry { kOpenin, kCloseOut, kLoginBioAuth, kLoginSC, kLogoutSC, kEntryCount = 14 };
  plat::Library library_;
  std::array<void*, kEntryCount> entries_{};
};

// The binding of one PIN change or token reset: the user API session it
// opens is closed, and the library unloaded, when the record goes.
class CTokenApi {
 public:
  static constexpr const char* kNotLoadedText = "Corvik.dll파일을 읽지 못하였습니다.";
  static constexpr const char* kNoFingerprintText = "등록되어 있는 BIO 정보가 없습니다.";

  CTokenApi() = default;
  ~CTokenApi();
  CTokenApi(const CTokenApi&) = delete;
  CTokenApi& operator=(const CTokenApi&) = delete;

  // True when the fingerprint login through the user API succeeded. Says
  // why not in a message box when the library or a fingerprint is missing.
  bool LoginWithFingerprint(CCtrlOrvaneSensor* controller);

 private:
  TokenApiBinding api_;
  int32_t handle_ = 0;
  bool opened_ = false;
};

// Whether the controller can tell that the device holds a fingerprint: it
// is opened, its database refresh works and a template is there.
bool holdsFingerprint(CCtrlOrvaneSensor& controller);

}  // namespace manager
