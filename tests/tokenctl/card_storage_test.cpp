// The library in-process against the emulator's secure element: a token is
// listed and connected, a slot gets its key, certificate and R value, a
// fresh library state (as another process has it) reads them back, and the
// slot is deleted; in both reply modes.
#include <gtest/gtest.h>

#include "emulator/card/card.h"
#include "library_fixture.h"
#include "platform/settings.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/token_records.h"
#include "tokenctl/transport.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);

// What key generation leaves behind: the key on the token, and the slot
// waiting for its certificate in this process.
void generateKey(int slot) {
  ASSERT_EQ(TOOL_SCardTransmit(apduGenerateKeyPair(slot, 0x11)), 0);
  ASSERT_EQ(reserveKeySlot(slot), 0);
  keyStorage().slots[static_cast<size_t>(slot)].privateKeyPresent = true;
  keyStorage().slots[static_cast<size_t>(slot)].publicKeyPresent = true;
}

void verifyResetPin() {
  const std::string& pin = plat::settings().resetPin;
  ASSERT_EQ(TOOL_SCardTransmit(apduVerifyPin(reinterpret_cast<const uint8_t*>(pin.data()), pin.size())), 0);
}

// A certificate-shaped byte string with a policy that gives kind 1.
Bytes certificate(size_t length) {
  Bytes der(length, 0x30);
  Bytes policy = hex("06 0A 2A 83 1A 8C 9A 44 05 01 01 05");
  std::copy(policy.begin(), policy.end(), der.begin() + 40);
  for (size_t i = 60; i < length; ++i) der[i] = static_cast<uint8_t>(i);
  return der;
}

class CardStorageTest : public FakeTokenTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    FakeTokenTest::SetUp();
    ASSERT_TRUE(card.control({{"cmd", "configure"}, {"name", "LUMORA DEMO"}, {"replyMode", GetParam()}})["ok"]);
    installEndpoints({[this](const Bytes& apdu) { return card.transmit(apdu); }});
  }
  void listAndOpen(int32_t openArgument) {
    int32_t len = 256;
    std::vector<char> names(256);
    ASSERT_EQ(S_GetTokenList(names.data(), &len), 0);
    EXPECT_STREQ(names.data(), "LUMORA 0");
    ASSERT_EQ(S_OpenSession(openArgument), 0);
  }
  nlohmann::json cardState() { return card.control({{"cmd", "state"}}); }

  emu::Card card;
};

TEST_P(CardStorageTest, StoreReadBackAndDelete) {
  listAndOpen(0);
  EXPECT_EQ(gLoginCalls, 1);
  EXPECT_EQ(controlState().keySlotCount, 7);

  const Bytes der = certificate(1234);
  const Bytes r(20, 0x5C);
  int32_t slot = -1;
  ASSERT_NO_FATAL_FAILURE(generateKey(0));
  ASSERT_EQ(S_GetCertificateR(0, 0, Bytes(20).data()), S_ERR_NOT_AUTHORISED);
  // Slot 0 is reserved by the key generation: a new slot is slot 1.
  ASSERT_EQ(S_PushCertificate(0, -1, der.data(), static_cast<int32_t>(der.size()), 2, r.data(), &slot), 0);
  EXPECT_EQ(slot, 1);
  ASSERT_EQ(S_DeleteKeyContext(0, 1), 0);
  ASSERT_EQ(S_PushCertificate(0, 0, der.data(), static_cast<int32_t>(der.size()), 2, r.data(), &slot), 0);
  EXPECT_EQ(cardState()["certList"], "0101000000000000");
  EXPECT_EQ(cardState()["slots"][0]["certLength"], 1234);

  // Another process: nothing cached, the token as it was left.
  resetLibrary();
  installEndpoints({[this](const Bytes& apdu) { return card.transmit(apdu); }});
  listAndOpen(kNoPrompt);
  EXPECT_EQ(gLoginCalls, 0);
  int32_t count = 0, index[7], length[7];
  ASSERT_EQ(S_GetCertificateList(0, &count, index, length), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(index[0], 0);
  EXPECT_EQ(length[0], 1234);
  Bytes out(kMaxCertificateLength);
  ASSERT_EQ(S_GetCertificate(0, 0, out.data()), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 1234), der);
  Bytes rOut(20);
  EXPECT_EQ(S_GetCertificateR(0, 0, rOut.data()), S_ERR_NOT_AUTHORISED);
  ASSERT_NO_FATAL_FAILURE(verifyResetPin());
  ASSERT_EQ(S_GetCertificateR(0, 0, rOut.data()), 0);
  EXPECT_EQ(rOut, r);

  std::array<uint8_t, 94> info{};
  int32_t infoLength = 94, freeSpace = 0, tries = 0;
  ASSERT_EQ(S_GetTokenInfo(0, info.data(), &infoLength, &freeSpace, &tries), 0);
  EXPECT_EQ(freeSpace, 6 * 3450);
  EXPECT_EQ(tries, 5);

  ASSERT_EQ(S_DeleteCertificate(0, 0), 0);
  const auto state = cardState();
  EXPECT_EQ(state["certList"], "0000000000000000");
  EXPECT_EQ(state["slots"][0]["certLength"], 0);
  EXPECT_EQ(state["slots"][0]["keyBits"], 0);
  EXPECT_EQ(state["slots"][0]["r"], std::string(40, '0'));
  EXPECT_EQ(S_GetCertificate(0, 0, out.data()), S_ERR_BAD_LENGTH);
}

INSTANTIATE_TEST_SUITE_P(ReplyModes, CardStorageTest, ::testing::Values("chained", "direct"));

}  // namespace
