// The token list, sessions with and without the fingerprint step, token
// information and the controller's references.
#include <gtest/gtest.h>

#include <cstring>

#include "library_fixture.h"
#include "tokenctl/fingerprint_login.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/token_records.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

// The value is bit 31 alone, so the low bits name token 0; OR a number into it to reach another
// token, as kNoPrompt | 1 does for token 1.
constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);

std::shared_ptr<FakeApplet> named(const std::string& name) {
  auto a = std::make_shared<FakeApplet>();
  a->setName(name);
  return a;
}

// `length` counts the NULs, so the walk steps over each name and its terminator: "ABC 0" moves
// `at` from 0 to 6. Every name must end in a NUL inside the buffer, since the string constructor
// reads up to it.
std::vector<std::string> splitNames(const std::vector<char>& buffer, int32_t length) {
  std::vector<std::string> out;
  for (int32_t at = 0; at < length;) {
    out.emplace_back(&buffer[static_cast<size_t>(at)]);
    at += static_cast<int32_t>(out.back().size()) + 1;
  }
  return out;
}

using TokenListTest = FakeTokenTest;

// The name ends at its first blank, so "MY TOKEN" 0 gives "MY 0", and an empty name leaves just
// the blank and the number. The last case is 32 characters long and fills the name field, bytes
// 0..31, to its end.
TEST(TokenDisplayName, Table) {
  struct Case {
    const char* name;
    int number;
    const char* expected;
  } cases[] = {{"ABC", 0, "ABC 0"}, {"MY TOKEN", 0, "MY 0"}, {"", 3, " 3"}, {"T", 9, "T 9"}, {"T", 10, "T 10"},
               {"T", 15, "T 15"}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 1"}};
  for (const Case& c : cases) {
    // Blanks all through, and a copy without the NUL: the name is ended by a blank as on a token,
    // not by a zero byte.
    Bytes info(94, ' ');
    std::memcpy(info.data(), c.name, strlen(c.name));
    EXPECT_EQ(tokenDisplayName(info.data(), info.size(), c.number), c.expected);
  }
}

TEST_F(TokenListTest, NamesFollowEachOtherWithTheirNuls) {
  ASSERT_EQ(listTokens({named("ABC")}), 0);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::string(names.data(), 6), std::string("ABC 0\0", 6));

  // Installed devices are seen only by the next controller the library builds, so the old one has
  // to go before a second set of tokens can be listed.
  resetLibrary();
  ASSERT_EQ(listTokens({named("ABC"), named("MY TOKEN"), named("Z")}), 0);
  EXPECT_EQ(splitNames(names, length), (std::vector<std::string>{"ABC 0", "MY 1", "Z 2"}));
  // The characters of the three names, 5, 4 and 3, and one NUL for each: 15.
  EXPECT_EQ(length, 5 + 4 + 3 + 3);
  EXPECT_EQ(names[static_cast<size_t>(length)], '\x7F');  // nothing written past the list
}

// A null buffer with a length of 0 asks for the size to allocate, and the answer is written to the
// length.
TEST_F(TokenListTest, SizeQueryAndBadArguments) {
  installFakeDevices({named("ABC")});
  int32_t len = 0;
  EXPECT_EQ(S_GetTokenList(nullptr, &len), 0);
  EXPECT_EQ(len, 256);
  // The query left 256 in `len`, so the same null buffer now claims to have room and is refused.
  EXPECT_EQ(S_GetTokenList(nullptr, &len), S_ERR_BAD_ARGUMENT);
  EXPECT_EQ(S_GetTokenList(nullptr, nullptr), S_ERR_BAD_ARGUMENT);
  // Two calls added two references: one S_Finalize keeps the controller.
  EXPECT_EQ(controlState().controllerRefs, 2);
  EXPECT_EQ(S_Finalize(0), 0);
  EXPECT_TRUE(controlState().controller);
  EXPECT_EQ(S_Finalize(0), 0);
  EXPECT_FALSE(controlState().controller);
  EXPECT_EQ(S_Finalize(20), S_ERR_BAD_TOKEN);
}

// "ABC 0" with its NUL takes 6 of the 8 bytes and "DEF 1" would need 6 more. The length then
// reports what was written, and no part of the second name is left behind it.
TEST_F(TokenListTest, TheCallersCapacityIsRespected) {
  EXPECT_EQ(listTokens({named("ABC"), named("DEF")}, 8), S_ERR_BAD_LENGTH);
  EXPECT_EQ(length, 6);  // the first name fitted, the second did not
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(names[6], '\x7F');
}

// Sixteen names take 10 * 4 + 6 * 5 = 70 bytes, far below 1024, so it is the number of records
// that ends the list and not the buffer.
TEST_F(TokenListTest, SixteenRecordsAtMostAndTwoDigitNumbers) {
  std::vector<std::shared_ptr<FakeApplet>> many;
  for (int i = 0; i < 18; ++i) many.push_back(named("T"));
  ASSERT_EQ(listTokens(many, 1024), 0);
  auto list = splitNames(names, length);
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list[9], "T 9");
  EXPECT_EQ(list[10], "T 10");
  EXPECT_EQ(list[15], "T 15");
}

TEST_F(TokenListTest, DevicesThatAreNotTokensAreSkippedAndRecordsKeepTheirDevice) {
  auto notAToken = std::make_shared<FakeApplet>();
  notAToken->override = [](const Bytes& apdu) -> std::optional<Bytes> {
    if (apdu[1] == 0xA4) return hex("6A 82");
    return std::nullopt;
  };
  // Device 0 opens but is not a token, device 1 does not open, device 2 is
  // a token: it becomes token 0 and stays on device 2.
  ASSERT_EQ(listTokens({notAToken, nullptr, named("REAL")}), 0);
  EXPECT_EQ(splitNames(names, length), (std::vector<std::string>{"REAL 0"}));
  EXPECT_EQ(tokenRecords()[0].deviceIndex, 2);
  // With no device open, S_OpenSession has to select one itself. It must use the device index kept
  // in the record, 2, and not the token number, 0.
  currentFakeDevice()->markNotOpened();
  ASSERT_EQ(S_OpenSession(kNoPrompt), 0);
  EXPECT_EQ(currentFakeDevice()->openDevice(), 2);
  EXPECT_EQ(tokenRecords()[0].connectionIndex, 2);
}

// A device that refuses SELECT is passed over, which leaves no token. One that accepts SELECT but
// fails the GET DATA fails the whole listing with the error of its status word.
TEST_F(TokenListTest, NoTokenAndBrokenTokens) {
  auto notAToken = std::make_shared<FakeApplet>();
  notAToken->override = [](const Bytes& apdu) -> std::optional<Bytes> {
    return apdu[1] == 0xA4 ? std::optional<Bytes>(hex("6A 82")) : std::nullopt;
  };
  EXPECT_EQ(listTokens({notAToken}), S_ERR_NO_TOKEN);
  EXPECT_EQ(length, 0);

  resetLibrary();
  auto noInfo = std::make_shared<FakeApplet>();
  noInfo->override = [](const Bytes& apdu) -> std::optional<Bytes> {
    return apdu[1] == 0xCA ? std::optional<Bytes>(hex("6A 88")) : std::nullopt;
  };
  EXPECT_EQ(listTokens({noInfo}), S_ERR_STATUS_WORD);

  resetLibrary();
  EXPECT_EQ(listTokens({}), S_ERR_NO_TOKEN);
}

class SessionTest : public FakeTokenTest {};

TEST_F(SessionTest, BitThirtyOneSkipsThePrompt) {
  auto token = named("ABC");
  ASSERT_EQ(listTokens({token}), 0);
  token->log.clear();
  ASSERT_EQ(S_OpenSession(kNoPrompt), 0);
  EXPECT_EQ(gLoginCalls, 0);
  EXPECT_TRUE(tokenRecords()[0].connected);
  EXPECT_EQ(controlState().keySlotCount, 7);
  EXPECT_EQ(controlState().cipherId, 0x10);
  // Connected: bit 31 set answers 0 at once, clear runs the step again.
  token->log.clear();
  EXPECT_EQ(S_OpenSession(kNoPrompt), 0);
  EXPECT_TRUE(token->log.empty());
  // A failing login result shows that the step really ran again: an answer taken from the existing
  // connection would be 0.
  gLoginResult = 105;
  EXPECT_EQ(S_OpenSession(0), 105);
  EXPECT_EQ(gLoginCalls, 1);
  EXPECT_TRUE(token->log.empty());  // the device is not selected again
}

// The login's result reaches the caller unchanged, and the token counts as connected only after a
// 0.
TEST_F(SessionTest, EveryFingerprintResultPassesThrough) {
  for (int login : {105, 131, 132, 133, 135, 136}) {
    SCOPED_TRACE(login);
    resetLibrary();
    ASSERT_EQ(listTokens({named("ABC")}), 0);
    gLoginResult = login;
    EXPECT_EQ(S_OpenSession(0), login);
    EXPECT_FALSE(tokenRecords()[0].connected);
    EXPECT_EQ(gLoginController, currentFakeDevice());
  }
  // The token from the last round is still listed, so a failed login can be retried without a new
  // listing.
  gLoginResult = 0;
  EXPECT_EQ(S_OpenSession(0), 0);
  EXPECT_TRUE(tokenRecords()[0].connected);
}

TEST_F(SessionTest, ConnectionFailures) {
  auto old = named("OLD");
  // This byte does not keep the token out of the list; it is refused on connecting, and the device
  // is then no longer open.
  old->setFciByte(19, 3);
  ASSERT_EQ(listTokens({old}), 0);
  EXPECT_EQ(S_OpenSession(kNoPrompt), S_ERR_NO_TOKEN);
  EXPECT_FALSE(tokenRecords()[0].connected);
  EXPECT_EQ(currentFakeDevice()->openDevice(), -1);

  // Number 1 is within the sixteen records but holds no token, while 16 is one past the last
  // record.
  EXPECT_EQ(S_OpenSession(kNoPrompt | 1), S_ERR_BAD_TOKEN);  // never listed
  EXPECT_EQ(S_OpenSession(16), S_ERR_BAD_TOKEN);
}

TEST_F(SessionTest, ConnectingClearsPendingSlotState) {
  connectOne();
  keyStorage().slots[2].privateKeyPresent = true;
  keyStorage().slots[2].certificateLength = 10;
  reserveKeySlot(2);
  // A token that is still connected answers 0 at once when bit 31 is set and would clear nothing,
  // so it is released and listed again first.
  ASSERT_EQ(S_Finalize(0), 0);
  ASSERT_EQ(listTokens(applets), 0);
  ASSERT_EQ(S_OpenSession(kNoPrompt), 0);
  EXPECT_FALSE(keyStorage().slots[2].privateKeyPresent);
  EXPECT_EQ(keyStorage().slots[2].certificateLength, 0u);
  EXPECT_EQ(reservedKeySlots().count, 0);
}

TEST_F(SessionTest, TokenInfo) {
  auto token = connectOne();
  // The name and the certificate change after the listing, which separates what S_GetTokenInfo
  // copies from the record from what it works out at the call.
  token->setName("INFO");
  token->preloadCertificate(1, Bytes(100, 0x30), 1);
  std::array<uint8_t, 94> info{};
  int32_t infoLength = 94, freeSpace = -1, tries = -1;
  ASSERT_EQ(S_GetTokenInfo(0, info.data(), &infoLength, &freeSpace, &tries), 0);
  EXPECT_EQ(infoLength, 94);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.data()), 5), "TOKEN");  // the copy from the listing
  // One of the seven slots now holds a certificate, which leaves six at 3450 bytes each: 20,700.
  EXPECT_EQ(freeSpace, 6 * 3450);
  EXPECT_EQ(tries, 5);  // 63 C5 from the fake

  token->pinVerified = true;
  ASSERT_EQ(S_GetTokenInfo(0, info.data(), &infoLength, &freeSpace, &tries), 0);
  EXPECT_EQ(tries, 5);
  // The low digit of 63 C3 is the number of tries left and the call succeeds. A blocked PIN, 69
  // 84, sets the tries to 0 but also makes the call fail.
  for (auto [reply, expectTries, expectResult] : {std::tuple{"63 C3", 3, 0}, std::tuple{"69 84", 0, 0xF06}}) {
    const Bytes r = hex(reply);
    // The reply is captured by value because the applet keeps the lambda after this round's `r` is
    // gone.
    token->override = [r](const Bytes& apdu) -> std::optional<Bytes> {
      return apdu[1] == 0x20 ? std::optional<Bytes>(r) : std::nullopt;
    };
    EXPECT_EQ(S_GetTokenInfo(0, info.data(), &infoLength, &freeSpace, &tries), expectResult) << reply;
    EXPECT_EQ(tries, expectTries) << reply;
  }
  EXPECT_EQ(S_GetTokenInfo(0, nullptr, &infoLength, &freeSpace, &tries), S_ERR_BAD_ARGUMENT);
  EXPECT_EQ(S_CloseSession(0), 0);
}

TEST_F(SessionTest, ALibraryWithoutItsFingerprintLoginRefusesEveryCall) {
  // SetUp has already installed a working login through resetLibrary, so it is taken away here.
  // The size query below would otherwise answer 0.
  tokenctl::setFingerprintLoginForTest(nullptr, nullptr);
  installFakeDevices({named("ABC")});
  int32_t len = 0;
  EXPECT_EQ(S_GetTokenList(nullptr, &len), S_ERR_FAILED);
  char message[128];
  EXPECT_EQ(S_LibraryReady(message, sizeof message), S_ERR_FAILED);
  EXPECT_NE(std::string(message), "");
}

}  // namespace
