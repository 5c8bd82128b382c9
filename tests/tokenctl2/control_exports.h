// The PIN, key, import and authentication exports of LumoraControl.so,
// bound by name from a loaded copy of the library.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control_library.h"

namespace tokenctl2_test {

// The exports of the PIN, key, import and authentication parts.
struct SecondHalf {
  // Binds each member to an export as the struct is built. The struct keeps bare function pointers
  // and no hold on lib, so that library must stay loaded for as long as they are called.
  explicit SecondHalf(const tokenctl_test::ControlLibrary& lib) {
    bind(lib, Login, "S_Login");
    bind(lib, Logout, "S_Logout");
    bind(lib, UpdatePIN, "S_UpdatePIN");
    bind(lib, GetKeyPinStatus, "S_GetKeyPinStatus");
    bind(lib, GenerateKeyPair, "S_GenerateKeyPair");
    bind(lib, GetKeyLength, "S_GetKeyLength");
    bind(lib, GetPublicKey, "S_GetPublicKey");
    bind(lib, GenerateSignature, "S_GenerateSignature");
    bind(lib, Decrypt, "S_Decrypt");
    bind(lib, StorePublicKey, "S_StorePublicKey");
    bind(lib, StorePrivateKey, "S_StorePrivateKey");
    bind(lib, StorePrivateKeyCRT, "S_StorePrivateKeyCRT");
    bind(lib, StorePrivateKeyCRT_v2, "S_StorePrivateKeyCRT_v2");
    bind(lib, GetChallenge, "S_GetChallenge");
    bind(lib, MutualAuthenticate, "S_MutualAuthenticate");
    bind(lib, InitializeToken, "S_InitializeToken");
  }
  // Fn is deduced from the member passed in, so the cast takes whatever signature that member
  // declares. Nothing checks it against the library, and a wrong parameter list would still
  // compile.
  template <typename Fn>
  void bind(const tokenctl_test::ControlLibrary& lib, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(lib.optional(name));
    // A non-fatal check lets the constructor go on, so one run names every missing export. The
    // member then stays null and must not be called.
    EXPECT_NE(fn, nullptr) << name;
  }
  int32_t (*Login)(int32_t, const uint8_t*, int32_t) = nullptr;
  int32_t (*Logout)(int32_t) = nullptr;
  int32_t (*UpdatePIN)(int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t) = nullptr;
  int32_t (*GetKeyPinStatus)(int32_t, int32_t*, int32_t*, int32_t*) = nullptr;
  int32_t (*GenerateKeyPair)(int32_t, int32_t, uint8_t*, int32_t*) = nullptr;
  int32_t (*GetKeyLength)(int32_t, int32_t, int32_t*) = nullptr;
  int32_t (*GetPublicKey)(int32_t, int32_t, uint8_t*) = nullptr;
  int32_t (*GenerateSignature)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*) = nullptr;
  // The last argument goes both ways: the buffer's capacity on entry, the length of the plaintext
  // on return.
  int32_t (*Decrypt)(int32_t, int32_t, const uint8_t*, int32_t, int32_t, uint8_t*, int32_t*) = nullptr;
  int32_t (*StorePublicKey)(int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*, int32_t*) = nullptr;
  int32_t (*StorePrivateKey)(int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*, int32_t*) = nullptr;
  // The five key parts carry no lengths here, while the _v2 form below takes a length after each
  // part.
  int32_t (*StorePrivateKeyCRT)(int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*, const uint8_t*,
                                const uint8_t*, const uint8_t*, int32_t*) = nullptr;
  int32_t (*StorePrivateKeyCRT_v2)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t,
                                   const uint8_t*, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t,
                                   int32_t*) = nullptr;
  int32_t (*GetChallenge)(int32_t, int32_t, int32_t, uint8_t*) = nullptr;
  int32_t (*MutualAuthenticate)(int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*) = nullptr;
  int32_t (*InitializeToken)(int32_t, const uint8_t*, int32_t) = nullptr;
};

// A fresh copy of the library (its own settings and state) with the token
// listed and its session open without the fingerprint prompt.
inline std::unique_ptr<tokenctl_test::ControlLibrary> connectedLibrary(const std::string& loginLibrary,
                                                                       const std::string& tag) {
  // Only the top bit is set, which as an int32_t is the most negative value, hence the cast.
  constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);
  auto lib = std::make_unique<tokenctl_test::ControlLibrary>(loginLibrary, tag);
  std::vector<char> names(256);
  int32_t length = 256;
  // The token is listed before its session is opened. Both checks are non-fatal, as a function
  // that returns a value cannot use ASSERT, so the caller gets the library even after a failure.
  EXPECT_EQ(lib->GetTokenList(names.data(), &length), 0);
  EXPECT_EQ(lib->OpenSession(kNoPrompt), 0);
  return lib;
}

}  // namespace tokenctl2_test
