// LumoraControl.so as its loader sees it: copied into a test folder beside
// a fingerprint login library of the test's choice (a stand-in, or the built
// one), opened with dlopen and bound by name.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tokenctl_test {

struct ControlLibrary {
  // `loginLibrary` is copied in as LumoraTokenAuth.so; empty leaves it out.
  explicit ControlLibrary(const std::string& loginLibrary, const std::string& tag = "lib") {
    folder = std::filesystem::temp_directory_path() /
             ("tokenctl-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(folder);
    const char* built = getenv("LUMORA_OUT");  // set by ctest
    if (built == nullptr) {
      ADD_FAILURE() << "LUMORA_OUT is not set: run through ctest";
      return;
    }
    const std::filesystem::path out = built;
    std::filesystem::copy_file(out / "LumoraControl.so", folder / "LumoraControl.so");
    if (!loginLibrary.empty()) std::filesystem::copy_file(loginLibrary, folder / "LumoraTokenAuth.so");
    handle = dlopen((folder / "LumoraControl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      ADD_FAILURE() << dlerror();
      return;
    }
    bind(LibraryReady, "S_LibraryReady");
    bind(GetTokenList, "S_GetTokenList");
    bind(OpenSession, "S_OpenSession");
    bind(CloseSession, "S_CloseSession");
    bind(GetTokenInfo, "S_GetTokenInfo");
    bind(Finalize, "S_Finalize");
    bind(GetCertificateList, "S_GetCertificateList");
    bind(GetCertificate, "S_GetCertificate");
    bind(GetCertificateR, "S_GetCertificateR");
    bind(PutCertificateR, "S_PutCertificateR");
    bind(PushCertificate, "S_PushCertificate");
    bind(DeleteCertificate, "S_DeleteCertificate");
    bind(DeleteKeyContext, "S_DeleteKeyContext");
  }
  ~ControlLibrary() {
    if (handle != nullptr) dlclose(handle);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // The fingerprint login library as built, for tests of the real prompt.
  static std::string builtLoginLibrary() {
    const char* built = getenv("LUMORA_OUT");
    return built != nullptr ? (std::filesystem::path(built) / "LumoraTokenAuth.so").string() : std::string();
  }

  ControlLibrary(const ControlLibrary&) = delete;
  ControlLibrary& operator=(const ControlLibrary&) = delete;

  // Exports of the other token-control parts are looked up when a test
  // wants them; null when the library does not have them.
  void* optional(const char* name) const { return handle != nullptr ? dlsym(handle, name) : nullptr; }

  std::string readiness() const {
    char message[512] = {};
    return LibraryReady(message, sizeof message) == 0 ? std::string() : std::string(message);
  }

  std::filesystem::path folder;
  void* handle = nullptr;
  int32_t (*LibraryReady)(char*, int32_t) = nullptr;
  int32_t (*GetTokenList)(char*, int32_t*) = nullptr;
  int32_t (*OpenSession)(int32_t) = nullptr;
  int32_t (*CloseSession)(int32_t) = nullptr;
  int32_t (*GetTokenInfo)(int32_t, uint8_t*, int32_t*, int32_t*, int32_t*) = nullptr;
  int32_t (*Finalize)(int32_t) = nullptr;
  int32_t (*GetCertificateList)(int32_t, int32_t*, int32_t*, int32_t*) = nullptr;
  int32_t (*GetCertificate)(int32_t, int32_t, uint8_t*) = nullptr;
  int32_t (*GetCertificateR)(int32_t, int32_t, uint8_t*) = nullptr;
  int32_t (*PutCertificateR)(int32_t, int32_t, const uint8_t*) = nullptr;
  int32_t (*PushCertificate)(int32_t, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t*) = nullptr;
  int32_t (*DeleteCertificate)(int32_t, int32_t) = nullptr;
  int32_t (*DeleteKeyContext)(int32_t, int32_t) = nullptr;

 private:
  template <typename Fn>
  void bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    EXPECT_NE(fn, nullptr) << name;
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace tokenctl_test
