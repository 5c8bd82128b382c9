// The built LumoraTokenAuth.so as its callers load it: by file name, two C
// exports, results as int32_t. Runs headless (LUMORA_UI=headless).
#include <gtest/gtest.h>

#include <cstdlib>

#include "fplogin/bio_auth.h"
#include "platform/dynload.h"

namespace {

// LUMORA_OUT must be set, because a std::string cannot be built from a null pointer. The caller
// has to keep the returned Library while it uses symbols taken from it.
plat::Library loadLibrary() {
  return plat::Library(std::string(getenv("LUMORA_OUT")) + "/" + plat::mapLibraryName("LumoraTokenAuth.dll"));
}

TEST(TokenAuthLibrary, ExportsOnlyTheTwoEntryPoints) {
  plat::Library library = loadLibrary();
  ASSERT_TRUE(library) << library.error();
  EXPECT_NE(library.symbol("BioAuthLogin"), nullptr);
  EXPECT_NE(library.symbol("BioAuthLogout"), nullptr);
  // These are the mangled names of fplogin::fingerprintLogin, ui::openView and plat::messageBox. A
  // mangled name encodes the parameter types, so it has to follow any change of signature: an
  // outdated name is absent from the library whether or not the function is hidden.
  for (const char* hidden : {"_ZN7fplogin16fingerprintLoginERNS_11LoginDeviceEPKv", "_ZN2ui8openViewERKNS_12DialogLayoutEPKv",
                             "_ZN4plat10messageBoxERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_j"}) {
    EXPECT_EQ(library.symbol(hidden), nullptr) << hidden;
  }
}

TEST(TokenAuthLibrary, NullControllerIsNotConnected) {
  plat::Library library = loadLibrary();
  ASSERT_TRUE(library) << library.error();
  auto login = library.function<BioAuthLoginFn>("BioAuthLogin");
  auto logout = library.function<BioAuthLogoutFn>("BioAuthLogout");
  // Both pointers are checked before the first call, as calling through a null one would crash the
  // test program.
  ASSERT_TRUE(login && logout);
  EXPECT_EQ(login(nullptr), BIOAUTH_NOT_CONNECTED);
  EXPECT_EQ(logout(), 0);
  EXPECT_EQ(login(nullptr), BIOAUTH_NOT_CONNECTED) << "a failed login must not be remembered";
}

}  // namespace
