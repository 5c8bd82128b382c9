// The module's Token over the emulated token with the built control and
// fingerprint login libraries: the fingerprint step, PIN login and logout,
// wrong PINs and the tries in the token flags, the PIN change, and the R
// values leaving the shared image at logout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core_over_emulator.h"
#include "fplogin/prompt_texts.h"
#include "object/object.h"

namespace {

using pkcs11_test::bytes;
using pkcs11_test::rvOf;
using qeln::object::Object;

class TokenOverEmulator : public pkcs11_test::CoreOverEmulator {
 protected:
  // The token's flags, or 0 when the information call fails with `rv`.
  CK_FLAGS flags(CK_RV rv = CKR_OK) {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(rvOf([&] { token().getInfo(&info); }), rv);
    if (rv != CKR_OK) return 0;
    EXPECT_EQ(info.ulTotalPublicMemory, 24150u);
    EXPECT_EQ(info.ulMaxSessionCount, 30u);
    return info.flags;
  }
  CK_RV login(const std::string& pin) {
    return rvOf([&] { token().login(bytes(pin), pin.size()); });
  }
};

int32_t failingLogout(int32_t) { return 0xFC3; }

TEST_F(TokenOverEmulator, LoginWithFingerAndPinThenLogout) {
  qeln::token::Token& t = token();
  presentFinger("aaa");
  ASSERT_EQ(rvOf([&] { t.openSession(); }), CKR_OK);
  EXPECT_EQ(momentsShown(fplogin::text::kSuccess), 1);

  EXPECT_EQ(rvOf([&] { t.login(nullptr, 4); }), CKR_ARGUMENTS_BAD);
  EXPECT_FALSE(t.loggedIn());
  ASSERT_EQ(login(resetPin()), CKR_OK);
  EXPECT_TRUE(t.loggedIn());
  EXPECT_NE(emu->ctl({"card", "0", R"({"cmd":"state"})"}).find("\"pinVerified\":true"), std::string::npos);

  // A logout the control library refuses keeps the login, and says why.
  qeln::module::ControlApi& api = qeln::module::controlApi();
  void* realLogout = reinterpret_cast<void*>(api.get<qeln::module::S_Logout_t>(qeln::module::kLogout));
  api.setForTest(qeln::module::kLogout, reinterpret_cast<void*>(&failingLogout));
  EXPECT_EQ(rvOf([&] { t.logout(); }), CKR_DEVICE_REMOVED);
  api.setForTest(qeln::module::kLogout, realLogout);
  EXPECT_TRUE(t.loggedIn());
  EXPECT_NE(pkcs11_test::debugText().find("(qeln::token::Token::logout) S_Logout error, result : fc3, rv : 32."),
            std::string::npos);

  EXPECT_EQ(rvOf([&] { t.logout(); }), CKR_OK);
  EXPECT_FALSE(t.loggedIn());
  EXPECT_EQ(rvOf([&] { t.closeSession(); }), CKR_OK);
}

TEST_F(TokenOverEmulator, CancelledFingerprintComesBackAsItsVendorCode) {
  scriptPresses({{"press", "cancel", "1", "3", fplogin::text::kPutFinger}});
  EXPECT_EQ(rvOf([&] { token().openSession(); }), 0x89000001u);
  EXPECT_NE(pkcs11_test::debugText().find("S_OpenSession error, result : 69, rv : 89000001."), std::string::npos);
}

// Each wrong PIN costs a try; the flags follow the tries left. Once the PIN
// is blocked the control library's information call itself answers 0xF06
// (its PIN status query gets 6983), so the token information is
// CKR_PIN_LOCKED rather than flags.
TEST_F(TokenOverEmulator, WrongPinsAndTheTriesInTheFlags) {
  constexpr CK_FLAGS kTriesLeft = 0x42C, kFinalTry = 0x20424;
  EXPECT_EQ(flags(), kTriesLeft);
  struct Step {
    const char* pin;  // null: the right one
    CK_RV rv;
    CK_FLAGS flags;  // 0: the information call answers CKR_PIN_LOCKED
  } steps[] = {
      {"000000", CKR_PIN_INCORRECT, kTriesLeft},  // 4 left
      {"000000", CKR_PIN_INCORRECT, kTriesLeft},  // 3
      {"000000", CKR_PIN_INCORRECT, kFinalTry},   // 2
      {nullptr, CKR_OK, kTriesLeft},              // a right PIN gives the tries back
      {"000000", CKR_PIN_INCORRECT, kTriesLeft},
      {"000000", CKR_PIN_INCORRECT, kTriesLeft},
      {"000000", CKR_PIN_INCORRECT, kFinalTry},
      {"000000", CKR_PIN_INCORRECT, kFinalTry},   // 1
      {"000000", CKR_PIN_INCORRECT, 0},           // 0: blocked
      {nullptr, CKR_PIN_LOCKED, 0},
  };
  presentFinger("aaa");
  ASSERT_EQ(rvOf([&] { token().openSession(); }), CKR_OK);
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    EXPECT_EQ(login(s.pin != nullptr ? s.pin : resetPin()), s.rv);
    if (s.rv == CKR_OK) ASSERT_EQ(rvOf([&] { token().logout(); }), CKR_OK);
    EXPECT_EQ(flags(s.flags != 0 ? CKR_OK : CKR_PIN_LOCKED), s.flags);
  }
}

// A new PIN of 6 to 16 bytes goes to the control library, others are refused
// before any token traffic. The library reads PIN mode 0 from every FCI, in
// which the change ends after the old PIN's verification with 0xFA0: a wrong
// old PIN is CKR_PIN_INCORRECT, a right one CKR_GENERAL_ERROR, and the PIN
// stays.
TEST_F(TokenOverEmulator, PinChange) {
  qeln::token::Token& t = token();
  presentFinger("aaa");
  ASSERT_EQ(rvOf([&] { t.openSession(); }), CKR_OK);  // C_SetPIN comes in a session
  const std::string& old = resetPin();
  struct Case {
    std::string oldPin, newPin;
    CK_RV rv;
    bool traffic;
  } cases[] = {
      {old, "12345", CKR_PIN_LEN_RANGE, false},
      {old, "12345678901234567", CKR_PIN_LEN_RANGE, false},
      {"99999999", "135790", CKR_PIN_INCORRECT, true},
      {old, "135790", CKR_GENERAL_ERROR, true},
      {old, "1234567890123456", CKR_GENERAL_ERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newPin);
    emu->ctl({"trace", "--clear"});
    EXPECT_EQ(rvOf([&] { t.setPin(bytes(c.oldPin), c.oldPin.size(), bytes(c.newPin), c.newPin.size()); }), c.rv);
    EXPECT_EQ(emu->traceText().find("apdu") != std::string::npos, c.traffic);
  }
  EXPECT_NE(pkcs11_test::debugText().find("(qeln::token::Token::setPin) S_UpdatePIN error, result : fa0, rv : 5."),
            std::string::npos);
  EXPECT_EQ(login("135790"), CKR_PIN_INCORRECT);
  EXPECT_EQ(login(old), CKR_OK);
}

// R values are PIN-protected on the token: after logout neither this process
// nor the shared image holds them. The private key's record (no secret in
// it) stays until the next rebuild.
TEST_F(TokenOverEmulator, LogoutTakesTheRValuesOutOfTheSharedImage) {
  qeln::token::Token& t = token();
  presentFinger("aaa");
  ASSERT_EQ(rvOf([&] { t.openSession(); }), CKR_OK);
  ASSERT_EQ(login(resetPin()), CKR_OK);

  const std::vector<uint8_t> r(20, 0xA7);
  CK_BBOOL yes = CK_TRUE;
  auto& lists = t.attrLists();
  lists[4] = std::make_unique<qeln::object::AttrList>();
  Object::setULong(*lists[4], CKA_CLASS, CKO_DATA);
  Object::setAttr(*lists[4], CKA_PRIVATE, 1, &yes);
  Object::setAttr(*lists[4], CKA_VALUE, r.size(), r.data());
  lists[5] = std::make_unique<qeln::object::AttrList>();
  Object::setULong(*lists[5], CKA_CLASS, CKO_PRIVATE_KEY);
  ASSERT_EQ(rvOf([&] { t.copyOut(); }), CKR_OK);
  const uint8_t* image = shared();
  const uint8_t* end = image + qeln::object::kSnapshotSize;
  ASSERT_NE(std::search(image, end, r.begin(), r.end()), end);

  ASSERT_EQ(rvOf([&] { t.logout(); }), CKR_OK);
  EXPECT_EQ(std::search(image, end, r.begin(), r.end()), end);
  EXPECT_FALSE(lists[4]);
  EXPECT_TRUE(lists[5]);
}

}  // namespace
