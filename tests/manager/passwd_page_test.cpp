// The PIN change page against the emulated token: what the user types, the
// messages, the fields it clears, and the PIN the card holds afterwards.
#include <string>
#include <vector>

#include "manager/pages/passwd_page.h"
#include "tests/manager/page_fixture.h"

namespace manager::test {
namespace {

// The PIN the cases start from. TokenInfoModeLogsInWithAFingerFirst changes from it without a
// set-pin, so it must also be the PIN a fresh emulated card holds.
constexpr const char* kResetPin = "47120359";
constexpr const char* kNewPin = "12345678";

class PasswdPage : public PageTest {
 protected:
  void type(const std::string& oldPin, const std::string& newPin, const std::string& confirmation) {
    view_.type(CTabDlgPasswd::kOldPin, oldPin);
    view_.type(CTabDlgPasswd::kNewPin, newPin);
    view_.type(CTabDlgPasswd::kConfirmPin, confirmation);
  }
  // Old PIN, new PIN, confirmation: the same order as fieldsAfter in the cases.
  std::vector<std::string> fields() const {
    return {view_.text(CTabDlgPasswd::kOldPin), view_.text(CTabDlgPasswd::kNewPin),
            view_.text(CTabDlgPasswd::kConfirmPin)};
  }
  // VERIFY sent to the card since the trace was cleared.
  bool verifySent() const { return cardTrace().find("card apdu > 00200001") != std::string::npos; }
};

TEST_F(PasswdPage, ChangesThePinOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string oldPin, newPin, confirmation;
    std::vector<std::string> messages;
    bool sent;                 // VERIFY of the old PIN reached the card
    std::vector<std::string> fieldsAfter;
    const char* pinAfter;      // the PIN the card holds afterwards
  };
  // The count in the text follows from the set-pin before each case: 5 tries, less the one refused
  // VERIFY, leaves 4.
  const std::string wrongPinMessage = "비밀번호가 올바르지 않습니다. (재시도 횟수 : 4번 남았습니다.)!!";
  // FFFFFF88 is -120 written as 32 bits: 0x100000000 - 0x78.
  const std::string failedMessage = "PIN번호 변경 실패 (FFFFFF88 : -120)";
  // The reset PIN twice over, and below it the same digits without the last. Both begin with the
  // right PIN, so a page or card that compared just eight digits would take them as right. They
  // stand on either side of the limit of 15.
  const std::string sixteen = "4712035947120359";
  const std::string fifteen = "471203594712035";
  // Success empties all three fields. The digits-only message empties the two new ones and keeps
  // the old PIN; the other refusals leave everything as typed.
  const Case cases[] = {
      {"right", kResetPin, kNewPin, kNewPin, {"PIN번호가 변경이 되었습니다."}, true, {"", "", ""}, kNewPin},
      {"wrong old PIN", "00000000", kNewPin, kNewPin, {wrongPinMessage, failedMessage}, true,
       {"00000000", kNewPin, kNewPin}, kResetPin},
      // Sent whole, with Lc 0F, and refused by the card.
      {"old PIN of 15", fifteen, kNewPin, kNewPin, {wrongPinMessage, failedMessage}, true,
       {fifteen, kNewPin, kNewPin}, kResetPin},
      {"old PIN of 16", sixteen, kNewPin, kNewPin, {"이전 PIN번호는 15자 이내로 입력해 주십시오."}, false,
       {sixteen, kNewPin, kNewPin}, kResetPin},
      {"confirmation differs", kResetPin, kNewPin, "12345679", {"새로운 비밀번호가 서로 다름니다."}, false,
       {kResetPin, kNewPin, "12345679"}, kResetPin},
      {"7 digits", kResetPin, "1234567", "1234567", {"숫자만 입력해 주십시오."}, false, {kResetPin, "", ""}, kResetPin},
      {"9 digits", kResetPin, "123456789", "123456789", {"숫자 8자리를 입력해 주십시오."}, false,
       {kResetPin, "123456789", "123456789"}, kResetPin},
      {"minus sign", kResetPin, "-1234567", "-1234567", {"숫자만 입력해 주십시오."}, false, {kResetPin, "", ""}, kResetPin},
      {"plus sign", kResetPin, "+1234567", "+1234567", {"숫자만 입력해 주십시오."}, false, {kResetPin, "", ""}, kResetPin},
      {"letter", kResetPin, "1234567a", "1234567a", {"숫자만 입력해 주십시오."}, false, {kResetPin, "", ""}, kResetPin},
      {"blank", kResetPin, "1234 678", "1234 678", {"숫자만 입력해 주십시오."}, false, {kResetPin, "", ""}, kResetPin},
      {"empty confirmation", kResetPin, kNewPin, "", {"입력값을 모두 넣어주십시오."}, false, {kResetPin, kNewPin, ""},
       kResetPin},
  };
  auto controller = openController(false);
  CTabDlgPasswd page;
  show(page, controller.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One page and one card serve all the cases. Setting the PIN and its tries again undoes the
    // change made by the first case and the tries spent by wrong PINs, so no case depends on the
    // one before.
    emu_.ctl({"card", "0", std::string(R"({"cmd":"set-pin","pin":")") + kResetPin + R"(","tries":5})"});
    // verifyOnCard at the end of a case sends a VERIFY too; left in the trace, it would count as
    // sent by the page in the next case.
    emu_.ctl({"trace", "--clear"});
    // The view collects messages over all the cases, so a case compares only those added after
    // this count.
    const size_t before = view_.messageTexts().size();
    type(c.oldPin, c.newPin, c.confirmation);
    page.onCommand(CTabDlgPasswd::kChangeButton);
    const std::vector<std::string> all = view_.messageTexts();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.messages);
    // Checked before verifyOnCard, whose own VERIFY would make this true in every case.
    EXPECT_EQ(verifySent(), c.sent) << cardTrace();
    EXPECT_EQ(fields(), c.fieldsAfter);
    if (c.oldPin == fifteen) {
      EXPECT_NE(cardTrace().find("card apdu > 002000010F"), std::string::npos) << cardTrace();
    }
    // 0x9000 is the card's success status. A case that cost a try still has 4 left, so the right
    // PIN is not blocked here.
    EXPECT_EQ(verifyOnCard(*controller, c.pinAfter), 0x9000);
  }
}

// Three presses: a refused finger, input the page rejects, and an accepted finger. The login count
// runs 1, 1, 2.
TEST_F(PasswdPage, TokenInfoModeLogsInWithAFingerFirst) {
  auto controller = openController(true);
  // The binder keeps a pointer to this object, so it is declared before the page and outlives it.
  ScriptedLogin login;
  CTabDlgPasswd page;
  page.setFingerprintLoginBinder(login.binder());
  show(page, controller.get());

  // A refused finger: the message, and the card is not touched.
  login.answer = false;
  emu_.ctl({"trace", "--clear"});
  type(kResetPin, kNewPin, kNewPin);
  // Calls the handler directly; the first test reaches the change through onCommand and the
  // button's id.
  page.OnBnClickedChangePin();
  EXPECT_EQ(view_.messageTexts(), std::vector<std::string>{"지문 인증을 실패하였습니다."});
  EXPECT_EQ(cardTrace().find("card apdu > 00200001"), std::string::npos) << cardTrace();
  EXPECT_EQ(login.logins, 1);

  // Nothing is asked of the finger for input the page refuses itself.
  type(kResetPin, "1234", "1234");
  page.OnBnClickedChangePin();
  EXPECT_EQ(login.logins, 1);

  login.answer = true;
  type(kResetPin, kNewPin, kNewPin);
  page.OnBnClickedChangePin();
  EXPECT_EQ(view_.messageTexts().back(), "PIN번호가 변경이 되었습니다.");
  EXPECT_EQ(login.logins, 2);
  // Equal to the logins: the page binds a new login for each press that needs one, and none for
  // the rejected input.
  EXPECT_EQ(login.bound, 2);
  EXPECT_EQ(verifyOnCard(*controller, kNewPin), 0x9000);
}

TEST_F(PasswdPage, WithoutAControllerNothingHappens) {
  CTabDlgPasswd page;
  show(page, nullptr);
  type(kResetPin, kNewPin, kNewPin);
  page.OnBnClickedChangePin();
  // The fields are filled with valid input, so the missing controller is the only reason for the
  // page to do nothing; not even a message is expected.
  EXPECT_TRUE(view_.events().empty());
}

}  // namespace
}  // namespace manager::test
