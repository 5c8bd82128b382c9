// A token's device unplugged and plugged in again under a connected token:
// the failed exchange drops the dead handle, the next call opens the device
// again (once per call) and redoes the session steps, and only for the token
// that was connected.
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "tokenctl/library_state.h"
#include "tokenctl/token_records.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);

class ReplugTest : public FakeTokenTest {
 protected:
  int32_t tokenInfo() {
    std::array<uint8_t, 94> info{};
    int32_t infoLength = 94, freeSpace = 0, tries = 0;
    return S_GetTokenInfo(0, info.data(), &infoLength, &freeSpace, &tries);
  }
  FakeTokenDevice& device() { return *currentFakeDevice(); }
};

TEST_F(ReplugTest, ADroppedSessionComesBackOnTheNextCall) {
  struct Case {
    const char* name;
    bool callWhileAway;
    S_RESULT firstAfterPlug;
  } cases[] = {
      {"a call while the device is away", true, S_SUCCESS},
      {"no call until it is back: that call finds the dead handle", false, S_ERR_TRANSPORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetLibrary();
    auto token = connectOne();
    ASSERT_EQ(tokenInfo(), S_SUCCESS);
    device().unplug(0);
    if (c.callWhileAway) {
      EXPECT_EQ(tokenInfo(), S_ERR_TRANSPORT);
      EXPECT_EQ(device().dropCount, 1);
      EXPECT_FALSE(tokenRecords()[0].connected);
      // One attempt to open the device per call, however many exchanges
      // the call would make.
      for (int call = 0; call < 2; ++call) {
        const int selects = device().selectCount;
        EXPECT_EQ(tokenInfo(), S_ERR_NO_TOKEN);
        EXPECT_EQ(device().selectCount, selects + 1);
      }
    }
    device().plug(0);
    EXPECT_EQ(tokenInfo(), c.firstAfterPlug);
    token->log.clear();
    EXPECT_EQ(tokenInfo(), S_SUCCESS);
    if (!c.callWhileAway) {
      // The session steps come first in the call that resumes.
      ASSERT_GE(token->log.size(), 2u);
      EXPECT_EQ(token->log[0], hex("00 A4 04 00 07 D4 10 65 09 90 00 80"));
      EXPECT_EQ(token->log[1], hex("00 CA 01 11 5E"));  // whose token is it
    }
    EXPECT_TRUE(tokenRecords()[0].connected);
    EXPECT_EQ(gLoginCalls, 0);  // the fingerprint verification is not asked again
    EXPECT_EQ(device().openDevice(), 0);
  }
}

TEST_F(ReplugTest, AnotherTokenInTheDeviceIsNotResumed) {
  auto token = connectOne();
  device().unplug(0);
  token->objects[0x11][80] = 0x42;  // another card serial number
  device().plug(0);
  EXPECT_EQ(tokenInfo(), S_ERR_TRANSPORT);
  EXPECT_EQ(tokenInfo(), S_ERR_NO_TOKEN);
  EXPECT_EQ(S_OpenSession(kNoPrompt), S_ERR_NO_TOKEN);
  EXPECT_FALSE(tokenRecords()[0].connected);
  // Listed again, it is a token of its own.
  ASSERT_EQ(S_Finalize(0), 0);
  ASSERT_EQ(listTokens(applets), 0);
  EXPECT_EQ(S_OpenSession(kNoPrompt), 0);
  EXPECT_EQ(tokenInfo(), S_SUCCESS);
}

TEST_F(ReplugTest, OpenSessionConnectsADroppedTokenAgain) {
  connectOne();
  device().unplug(0);
  EXPECT_EQ(tokenInfo(), S_ERR_TRANSPORT);
  EXPECT_EQ(S_OpenSession(0), S_ERR_NO_TOKEN);  // still away
  EXPECT_EQ(gLoginCalls, 0);
  device().plug(0);
  EXPECT_EQ(S_OpenSession(0), 0);
  EXPECT_EQ(gLoginCalls, 1);  // as for any unconnected token
  EXPECT_TRUE(tokenRecords()[0].connected);
  EXPECT_EQ(tokenInfo(), S_SUCCESS);
}

// A failure while listing leaves nothing to resume that the list does not
// open itself.
TEST_F(ReplugTest, AListingAfterADropOpensTheDevicesItself) {
  connectOne();
  device().unplug(0);
  EXPECT_EQ(tokenInfo(), S_ERR_TRANSPORT);
  device().plug(0);
  names.assign(256, 0);
  length = 256;
  const int selects = device().selectCount;
  EXPECT_EQ(S_GetTokenList(names.data(), &length), 0);
  EXPECT_EQ(device().selectCount, selects + 1);  // the list's own selection only
  EXPECT_STREQ(names.data(), "TOKEN 0");
  EXPECT_EQ(S_OpenSession(kNoPrompt), 0);
  EXPECT_EQ(tokenInfo(), S_SUCCESS);
}

}  // namespace
