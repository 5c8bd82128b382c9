// The token initialisation page against the emulated token: the PIN the
// card holds after a reset is the reset PIN of the settings, the directory is
// written back without keys, and the fingerprints go only after a reset
// that succeeded.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "manager/pages/token_page.h"
#include "platform/settings.h"
#include "tests/manager/page_fixture.h"
#include "tests/support/finger_enrolment.h"

namespace manager::test {
namespace {

constexpr const char* kResetPin = "47120359";
// Differs from the reset PIN, so the PIN that verifies afterwards tells whether the reset took
// place.
constexpr const char* kOwnersPin = "11112222";
constexpr const char* kDoneText = "초기화가 완료되었습니다.";
// The card's refusal in these tests is 6A80, but the text carries the program's own result, -120
// as 32 bits.
constexpr const char* kFailedText = "오류가 발생하였습니다. (FFFFFF88)\n잠시뒤에 다시 시도하여 주십시요.";

// Lower-case hex, two digits a byte: 'O' becomes 4f. The unsigned loop variable matters, since a
// negative char would index before the digits.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Brings the card's hex to the case hex() writes, so that only the bytes are compared.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A directory with a present business entry and two persons, each with keys
// (slot numbers as bytes) and finger ids. `keys` false gives what a reset
// leaves: every key index '0'.
std::string directory(bool keys) {
  // Built by count, so slot 0 stays a byte of its own; as a C string it would end the text. Slot 4
  // gives the byte 04 with keys and '0' (30) without.
  auto key = [keys](char slot) { return std::string(1, keys ? slot : '0'); };
  // 16 bytes: the mark, ten digits, two keys, a '0' and two more keys. A person takes 20: the
  // mark, 13 digits, two keys and four finger ids. With three persons and the four closing bytes
  // that makes 80.
  std::string business = "O1234567890" + key('\x00') + key('\x01') + "0" + key('\x02') + key('\x03');
  auto person = [&](const std::string& id, char sign, char crypt, const std::string& fingers) {
    return "O" + id + key(sign) + key(crypt) + fingers;
  };
  // The finger ids are given with their lengths because of the zero byte, and apart from the '0'
  // characters after them, which a hex escape would otherwise swallow as digits.
  std::string plain = business + person("1111111234567", '\x04', '\x05', std::string("\x00\x01", 2) + "00") +
                      person("2222221234567", '\x06', '\x00', std::string("\x02", 1) + "000") +
                      "X" + std::string(19, '0') + std::string(4, '\0');
  return hex(plain);
}

class TokenPage : public PageTest {
 protected:
  void setPin(const char* pin) {
    emu_.ctl({"card", "0", std::string(R"({"cmd":"set-pin","pin":")") + pin + R"(","tries":5})"});
  }
  std::string directoryOnCard() const { return lower(cardState()["directory"].get<std::string>()); }
};

TEST_F(TokenPage, ResetsTheTokenAndKeepsWhatAFailedResetDidNotReach) {
  struct Case {
    const char* name;
    bool infoApplet;
    bool resetFails;  // the card refuses the new PIN
    const char* message;
    int templatesAfter;
    const char* pinAfter;
    bool directoryRewritten;  // the information applet took the directory without keys
  };
  // A successful reset deletes the fingerprint in fingerprint mode; in token-info mode it keeps it
  // and rewrites the directory instead. A refused one leaves fingerprint, PIN and directory as
  // they were.
  const Case cases[] = {
      {"fingerprint mode", false, false, kDoneText, 0, kResetPin, false},
      {"fingerprint mode, reset refused", false, true, kFailedText, 1, kOwnersPin, false},
      {"token-info mode", true, false, kDoneText, 1, kResetPin, true},
      {"token-info mode, reset refused", true, true, kFailedText, 1, kOwnersPin, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the last case left on the token, such as its fingerprint; the expected template
    // counts start from the single finger enrolled below.
    emu_.ctl({"factory-reset", "0"});
    // openController configures the card again but names only the applet, so the directory set
    // here has to survive that call.
    emu_.ctl({"card", "0", R"({"cmd":"configure","csn":"0102030405060708","directory":")" + directory(true) + R"("})"});
    auto controller = openController(c.infoApplet);
    ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(*controller, emu_, "aaa"));
    setPin(kOwnersPin);
    // Refuses the command that sets the new PIN, the same 9024 the next test looks for in the
    // trace.
    if (c.resetFails) emu_.ctl({"card", "0", R"({"cmd":"inject","cla":"90","ins":"24","sw":"6A80"})"});

    ScriptedLogin login;
    CTabDlgToken page;
    page.setFingerprintLoginBinder(login.binder());
    show(page, controller.get());
    // The view is shared by the cases, while controller, login and page are new in each.
    const size_t before = view_.messageTexts().size();
    page.onCommand(CTabDlgToken::kInitButton);

    const std::vector<std::string> all = view_.messageTexts();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              std::vector<std::string>{c.message});
    EXPECT_EQ(login.logins, c.infoApplet ? 1 : 0);
    EXPECT_EQ(templatesOnSensor(), c.templatesAfter);
    // The argument is turned round: a rewritten directory is the one without keys.
    EXPECT_EQ(directoryOnCard(), directory(!c.directoryRewritten));
    EXPECT_EQ(verifyOnCard(*controller, c.pinAfter), 0x9000);
  }
}

TEST_F(TokenPage, TokenInfoModeNeedsAFingerAndSaysSo) {
  auto controller = openController(true);
  setPin(kOwnersPin);
  ScriptedLogin login;
  login.answer = false;
  CTabDlgToken page;
  page.setFingerprintLoginBinder(login.binder());
  show(page, controller.get());
  // Nothing has been pressed yet: the page writes both texts when it is attached.
  EXPECT_EQ(view_.text(CTabDlgToken::kPurposeText), "핀번호와 공인인증서를 초기화합니다.");
  EXPECT_EQ(view_.text(CTabDlgToken::kWarningText), "등록된 사용자만이 핀초기화를 진행 할 수 있습니다.");

  emu_.ctl({"trace", "--clear"});
  page.OnBnClickedInitToken();
  EXPECT_EQ(view_.messageTexts(), std::vector<std::string>{"지문 인증을 실패하였습니다."});
  // The refused finger stops the page before the reset command, so the owner's PIN still verifies
  // below.
  EXPECT_EQ(cardTrace().find("card apdu > 9024"), std::string::npos) << cardTrace();
  EXPECT_EQ(verifyOnCard(*controller, kOwnersPin), 0x9000);
}

TEST_F(TokenPage, TheResetPinComesFromTheSettings) {
  struct Case {
    const char* setting;  // nullptr: the built-in default
    const char* pin;
  };
  // The default case relies on LUMORA_RESET_PIN not being set in the environment of the tests.
  for (const Case& c : {Case{nullptr, kResetPin}, Case{"24681357", "24681357"}}) {
    SCOPED_TRACE(c.pin);
    if (c.setting != nullptr) setenv("LUMORA_RESET_PIN", c.setting, 1);
    // Needed after the change of the variable and before the page is used, whose text and reset
    // both take the PIN from the settings.
    plat::reloadSettingsForTest();
    auto controller = openController(false);
    setPin(kOwnersPin);
    CTabDlgToken page;
    // Taken before the page has a view or a controller: the PIN in the text comes from the
    // settings, not from the card.
    const PageLayout layout = page.layout();
    ASSERT_EQ(layout.rows.size(), 4u);
    EXPECT_EQ(layout.rows[2][0].text, std::string("초기화후에는 PIN번호가 초기값('") + c.pin + "')으로 변경됩니다.");
    EXPECT_EQ(layout.rows[0][0].text, "토큰 PIN번호를 분실하였건, 사용중인 제품을 처음 상태로 설정합니다.");
    show(page, controller.get());
    page.OnBnClickedInitToken();
    EXPECT_EQ(view_.messageTexts().back(), kDoneText);
    EXPECT_EQ(verifyOnCard(*controller, c.pin), 0x9000);
    // Both steps are needed, or later tests would still reset to 24681357.
    unsetenv("LUMORA_RESET_PIN");
    plat::reloadSettingsForTest();
  }
}

// Unlike the PIN change page, which stays silent without a controller, this one shows a message.
TEST_F(TokenPage, WithoutAControllerItSaysSo) {
  CTabDlgToken page;
  show(page, nullptr);
  page.OnBnClickedInitToken();
  EXPECT_EQ(view_.messageTexts(), std::vector<std::string>{"m_pCtrlOrvaneSensor is NULL"});
}

}  // namespace
}  // namespace manager::test
