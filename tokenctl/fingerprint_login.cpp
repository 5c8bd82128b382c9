/*
 * Keeps the two functions of the fingerprint login library in one heap-allocated Binding, made on
 * first use. Binding stores either both functions or neither, along with the text that says why.
 * The login and logout calls go through it and still have a defined outcome when nothing is bound.
 */
#include "tokenctl/fingerprint_login.h"

#include <memory>

#include "platform/dynload.h"

namespace tokenctl {
namespace {

// FingerprintLoginResult "device not connected", for a login that cannot run.
constexpr int kLoginDeviceNotConnected = 135;

struct Binding {
  std::unique_ptr<plat::Library> library;
  BioAuthLoginFn login = nullptr;
  BioAuthLogoutFn logout = nullptr;
  std::string problem = "LumoraTokenAuth.so was not loaded";
};

// Not a static object, so the unload hook finds it intact.
Binding* gBinding = nullptr;

Binding& binding() {
  if (gBinding == nullptr) gBinding = new Binding;
  return *gBinding;
}

}  // namespace

bool bindFingerprintLogin(const void* moduleAddress) {
  Binding& b = binding();
  // Drops an earlier binding first, so a failed attempt leaves no old function pointers behind.
  b = Binding{};
  auto library = std::make_unique<plat::Library>(plat::Library::sibling(moduleAddress, kFingerprintLoginFile));
  if (!library->loaded()) {
    b.problem = "cannot load " + library->path() + ": " + library->error();
    return false;
  }
  auto login = library->function<BioAuthLoginFn>("BioAuthLogin");
  auto logout = library->function<BioAuthLogoutFn>("BioAuthLogout");
  if (login == nullptr || logout == nullptr) {
    b.problem = std::string(login == nullptr ? "BioAuthLogin" : "BioAuthLogout") + " missing in " + library->path();
    return false;  // the library handle is released here
  }
  // The library moves in together with its functions, because the pointers are valid only while it
  // stays loaded.
  b.library = std::move(library);
  b.login = login;
  b.logout = logout;
  b.problem.clear();
  return true;
}

void unbindFingerprintLogin() {
  // A later call to binding() makes a fresh, unbound one, so the query functions still work after
  // this.
  delete gBinding;
  gBinding = nullptr;
}

bool fingerprintLoginReady() { return binding().login != nullptr && binding().logout != nullptr; }

std::string fingerprintLoginProblem() { return binding().problem; }

void setFingerprintLoginForTest(BioAuthLoginFn login, BioAuthLogoutFn logout) {
  Binding& b = binding();
  b = Binding{};
  b.login = login;
  b.logout = logout;
  // With either function null the default problem text stays and the library counts as not ready.
  if (login != nullptr && logout != nullptr) b.problem.clear();
}

int runBioAuthLogin(void* controller) {
  Binding& b = binding();
  return b.login != nullptr ? b.login(controller) : kLoginDeviceNotConnected;
}

void runBioAuthLogout() {
  Binding& b = binding();
  if (b.logout != nullptr) b.logout();
}

}  // namespace tokenctl
