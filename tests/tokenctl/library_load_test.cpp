// LumoraControl.so refuses to work without its fingerprint login library,
// and says what is missing.
#include <gtest/gtest.h>

#include "control_library.h"

using tokenctl_test::ControlLibrary;

namespace {

TEST(LibraryLoad, ReadyWithItsFingerprintLoginBesideIt) {
  ControlLibrary library(LOGIN_DOUBLE);
  ASSERT_NE(library.handle, nullptr);
  EXPECT_EQ(library.readiness(), "");
  EXPECT_EQ(library.CloseSession(0), 0);
}

TEST(LibraryLoad, MissingFileOrFunctionIsReportedAndEveryCallRefused) {
  struct Case {
    const char* login;
    const char* named;
  } cases[] = {{"", "LumoraTokenAuth.so"}, {LOGIN_WITHOUT_LOGOUT, "BioAuthLogout"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ControlLibrary library(c.login);
    ASSERT_NE(library.handle, nullptr);
    const std::string problem = library.readiness();
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    int32_t length = 0;
    EXPECT_EQ(library.GetTokenList(nullptr, &length), 0xF00);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(library.CloseSession(0), 0xF00);
    // A short message buffer is cut, not overrun.
    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_NE(library.LibraryReady(small, 4), 0);
    EXPECT_EQ(small[3], '\0');
    EXPECT_EQ(small[4], 'x');
  }
}

}  // namespace
