// A fixture that drives the library's S_ exports in-process over fake
// tokens: listed, and connected without the fingerprint step.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include "fake_applet.h"
#include "tokenctl/control_api.h"
#include "tokenctl/s_result.h"

namespace tokenctl_test {

class FakeTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMORA_OBJECT_NAMESPACE", ("tokenctl-unit-" + std::to_string(getpid())).c_str(), 1);
    resetLibrary();
  }
  void TearDown() override { resetLibrary(); }

  // Installs the tokens and lists them; returns the list's result.
  int32_t listTokens(std::vector<std::shared_ptr<FakeApplet>> tokens, int32_t capacity = 256) {
    applets = std::move(tokens);
    installFakeDevices(applets);
    names.assign(static_cast<size_t>(std::max(capacity, 1)), '\x7F');
    length = capacity;
    return S_GetTokenList(names.data(), &length);
  }
  // One token, listed and connected (bit 31: no fingerprint step).
  std::shared_ptr<FakeApplet> connectOne() {
    auto token = std::make_shared<FakeApplet>();
    EXPECT_EQ(listTokens({token}), 0);
    EXPECT_EQ(S_OpenSession(static_cast<int32_t>(0x80000000u)), 0);
    token->log.clear();
    return token;
  }

  std::vector<std::shared_ptr<FakeApplet>> applets;
  std::vector<char> names;
  int32_t length = 0;
};

}  // namespace tokenctl_test
