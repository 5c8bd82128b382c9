// VERIFY with its tries counter and blocking, PUT_KEY, and what ends the
// PIN-verified state.
#include "platform/settings.h"
#include "tests/emulator_card/card_harness.h"

namespace cardtest {
namespace {

// Lc is taken from the PIN length, so "1234" becomes 00200001 04 31323334. One byte holds it,
// which limits the PIN to 255 characters.
std::string verifyApdu(const std::string& pin) {
  return "00200001" + hex(Bytes{static_cast<uint8_t>(pin.size())}) + hex(Bytes(pin.begin(), pin.end()));
}

// The rows share one card and must stay in order, as each expected count builds on the rows before
// it. After the last success, five mismatches lead from 63C4 down to 63C0, while the empty queries
// cost no try.
TEST_F(CardTest, VerifyCountsDownBlocksAndPutKeyUnblocks) {
  selectToken();
  // The expectations hold only if the configured reset PIN is longer than seven characters and is
  // neither 00000000 nor 12345678.
  const std::string good = verifyApdu(plat::settings().resetPin);
  const std::string bad = verifyApdu("00000000");
  // The c_str() pointers into temporary strings stay valid until this whole call has finished, so
  // the rows may build their APDUs in place.
  runTable({
      {"query before any VERIFY", "0020000100", "63C5"},
      {"query without P3", "00200001", "63C5"},
      {"wrong PIN", bad.c_str(), "63C4"},
      {"query shows it", "0020000100", "63C4"},
      {"right PIN resets the count", good.c_str(), "9000"},
      {"query verified", "0020000100", "9000"},
      {"wrong PIN ends verified", bad.c_str(), "63C4"},
      {"query", "0020000100", "63C4"},
      {"shorter PIN is wrong", verifyApdu(plat::settings().resetPin.substr(0, 7)).c_str(), "63C3"},
      {"wrong", bad.c_str(), "63C2"},
      {"wrong", bad.c_str(), "63C1"},
      {"fifth mismatch blocks", bad.c_str(), "63C0"},
      {"query on a blocked PIN", "0020000100", "6984"},
      {"right PIN on a blocked PIN", good.c_str(), "6984"},
      {"other P1", "0020820100", "6A86"},
      {"PUT_KEY wrong length", "9024850107 31323334353637", "6700"},
      {"PUT_KEY other P1", "9024820108 3132333435363738", "6A86"},
      {"PUT_KEY without VERIFY", "9024850108 3132333435363738", "9000"},
      {"query unblocked", "0020000100", "63C5"},
      {"old PIN is wrong now", good.c_str(), "63C4"},
      {"new PIN", verifyApdu("12345678").c_str(), "9000"},
  });
  EXPECT_EQ(state().at("pinTries"), 5);
}

TEST_F(CardTest, VerifiedStateSurvivesSelectButNotPowerCycleOrClose) {
  selectToken();
  verifyResetPin();
  EXPECT_EQ(swOf("00A4040007D4106509900080"), "9000");
  EXPECT_EQ(swOf("0020000100"), "9000") << "another SELECT must not log out";
  card.powerCycle();
  // 6985 means that no applet is selected, so the loss of the verified state can be seen only
  // after selecting again.
  EXPECT_EQ(swOf("0020000100"), "6985") << "nothing selected after a power cycle";
  selectToken();
  EXPECT_EQ(swOf("0020000100"), "63C5");
  verifyResetPin();
  EXPECT_EQ(swOf("FE660001025256"), "9000");
  // The answer is 63C5 and not 6985: close ended the verified state but left the token applet
  // selected.
  EXPECT_EQ(swOf("0020000100"), "63C5");
}

TEST_F(CardTest, SetPinControlChangesNothingOnError) {
  selectToken();
  // The PIN in this request is acceptable and the tries value is not. The next VERIFY shows that
  // neither was applied: 1234 is still wrong, and it costs one of the five tries.
  EXPECT_TRUE(card.control({{"cmd", "set-pin"}, {"pin", "1234"}, {"tries", 9}}).contains("error"));
  EXPECT_EQ(swOf(verifyApdu("1234")), "63C4") << "the PIN stayed";
  // With a single try, one mismatch goes straight to 63C0, and then even the right PIN gets 6984.
  control({{"cmd", "set-pin"}, {"pin", "1234"}, {"tries", 1}});
  runTable({
      {"last try", verifyApdu("0000").c_str(), "63C0"},
      {"blocked", verifyApdu("1234").c_str(), "6984"},
  });
  EXPECT_TRUE(state().at("pinBlocked").get<bool>());
}

TEST_F(CardTest, FactoryResetRestoresThePinAndEmptiesTheToken) {
  selectToken();
  control({{"cmd", "load-slot"}, {"slot", 0}, {"generate", 1024}, {"certificate", "3003020101"}, {"kind", 5}});
  EXPECT_EQ(hex(payload(send("00CA019108"))), "0105000000000000");
  send("9024850108 3132333435363738");
  // PUT_KEY put the count back to 5, and this mismatch takes it to 4, so the reset has both a
  // changed PIN and a used try to undo.
  send(verifyApdu("00000000"));
  control({{"cmd", "factory-reset"}});
  const auto s = state();
  EXPECT_EQ(s.at("pinTries"), 5);
  EXPECT_EQ(s.at("slots")[0].at("keyBits"), 0);
  EXPECT_EQ(s.at("certList"), "0000000000000000");
  selectToken();
  verifyResetPin();
}

}  // namespace
}  // namespace cardtest
