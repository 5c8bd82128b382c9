// The fingerprint login library (LumoraTokenAuth), bound when this library
// is loaded. Without both of its functions this library refuses to work:
// the loader asks S_LibraryReady right after dlopen, and every other S_
// export answers 0xF00.
#pragma once
#include <cstdint>
#include <string>

namespace tokenctl {

inline constexpr const char* kFingerprintLoginFile = "LumoraTokenAuth.dll";

// BioAuthLogin takes the library's CCtrlOrvaneSensor and returns a
// FingerprintLoginResult (0 verified); BioAuthLogout forgets the
// verification of this process.
using BioAuthLoginFn = int32_t (*)(void* controller);
using BioAuthLogoutFn = int32_t (*)();

// Loads the fingerprint login library beside the module that contains
// `moduleAddress` and binds both functions. False (and a description of the
// missing file or name) when either is missing.
bool bindFingerprintLogin(const void* moduleAddress);
// Library unload: releases the library and forgets the functions.
void unbindFingerprintLogin();

bool fingerprintLoginReady();
// Empty when ready; else names the missing file or function.
std::string fingerprintLoginProblem();

// Installs functions directly (in-process tests); null clears them.
void setFingerprintLoginForTest(BioAuthLoginFn login, BioAuthLogoutFn logout);

// The FingerprintLoginResult of one BioAuthLogin call with `controller`.
int runBioAuthLogin(void* controller);
void runBioAuthLogout();

}  // namespace tokenctl
