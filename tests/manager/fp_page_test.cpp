// The fingerprint management page against the emulated sensor: count, check,
// enrol with the fingers queued on the device, verify, delete, and the
// sensor's database read back.
#include <string>
#include <vector>

#include "manager/pages/fp_page.h"
#include "tests/manager/page_fixture.h"
#include "tests/support/finger_enrolment.h"

namespace manager::test {
namespace {

// Tests drive the page through its view fields and button ids, then compare what it shows with
// what the sensor itself holds. The controller is declared before the page that uses it, so it is
// destroyed after it.
class FpPage : public PageTest {
 protected:
  void SetUp() override {
    controller_ = openController(false);
    show(page_, controller_.get());
    // This comes after show(), and the first test then finds "1" in both number fields.
    page_.InitSpinControls();
  }
  void enrol(const std::string& finger) {
    // A fatal failure here returns from this helper only, not from the test that called it.
    ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(*controller_, emu_, finger));
  }
  void queue(const std::vector<std::string>& fingers) {
    std::vector<std::string> args = {"finger", "0"};
    args.insert(args.end(), fingers.begin(), fingers.end());
    emu_.ctl(args);
  }
  void press(int button) {
    // The view keeps every message box since the test began. Noting the count before the command
    // runs lets messages() return just the boxes of this press.
    boxesBefore_ = view_.messageTexts().size();
    page_.onCommand(button);
  }
  // The message boxes of the last press.
  std::vector<std::string> messages() const {
    // The list is copied once so that both iterators below belong to the same vector.
    const std::vector<std::string> all = view_.messageTexts();
    return {all.begin() + static_cast<long>(boxesBefore_), all.end()};
  }
  // The user ids the sensor holds, as its status lists them.
  std::string usersOnSensor() const { return sensorStatus()["users"].dump(); }

  std::unique_ptr<CCtrlOrvaneSensor> controller_;
  CTabDlgFP page_;
  size_t boxesBefore_ = 0;
};

TEST_F(FpPage, CountsAndChecksTheSlots) {
  EXPECT_EQ(view_.text(CTabDlgFP::kCheckNumber), "1");
  EXPECT_EQ(view_.text(CTabDlgFP::kDeleteNumber), "1");
  press(CTabDlgFP::kCountButton);
  EXPECT_EQ(view_.text(CTabDlgFP::kCountText), "0/12");
  enrol("aaa");
  enrol("ccc");
  press(CTabDlgFP::kCountButton);
  EXPECT_EQ(view_.text(CTabDlgFP::kCountText), "2/12");

  // Numbers outside 1 to 12 are reported as absent and echoed as typed, and text that is no number
  // counts as 0. 257 checks for narrowing: as a slot it is 256, which cut to one byte would be 0,
  // the slot that holds the first finger.
  struct Case {
    const char* typed;
    const char* shown;
  };
  // Slots 1..12 on the page are 0..11 on the device; the controller's
  // first slot holds the first enrolment, the second the next.
  for (const Case& c : {Case{"1", "1 확인"}, Case{"2", "2 확인"}, Case{"3", "3 없음"}, Case{"12", "12 없음"},
                        Case{"0", "0 없음"}, Case{"13", "13 없음"}, Case{"257", "257 없음"}, Case{"x", "0 없음"}}) {
    SCOPED_TRACE(c.typed);
    view_.type(CTabDlgFP::kCheckNumber, c.typed);
    press(CTabDlgFP::kCheckButton);
    EXPECT_EQ(view_.text(CTabDlgFP::kCheckText), c.shown);
    EXPECT_TRUE(messages().empty());
  }
}

// The rows share one sensor and depend on their order. The first finds it empty and enrols without
// verification; the second must first verify "aaa" and then captures "bbb", giving two templates;
// the third is refused at verification, so the count stays at two.
TEST_F(FpPage, EnrolsWithTheQueuedFingers) {
  struct Case {
    const char* name;
    std::vector<std::string> fingers;  // presented one per capture
    std::vector<std::string> messages;
    const char* enrolled;              // field 1016
    const char* verified;              // field 1017, "" when no verification ran
    int templatesAfter;
  };
  const std::string asks = "등록되어 있는 사용자인지 확인합니다.";
  const Case cases[] = {
      {"first finger, no verification", {"aaa"}, {}, "1 등록 성공", "", 1},
      {"second finger after a verified one", {"aaa", "bbb"}, {asks, "새로운 지문을 등록합니다.."}, "2 등록 성공",
       "1 인증 성공", 2},
      {"unknown finger first", {"unknown"}, {asks, "새로운 지문을 등록하기 위해서는\n등록되어 있는 지문 인증이 필요합니다."},
       "## 등록 실패", "## 인증 실패", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are emptied first, so an empty verification field afterwards proves that no
    // verification ran, not that an old text was left.
    view_.type(CTabDlgFP::kEnrollText, "");
    view_.type(CTabDlgFP::kVerifyText, "");
    queue(c.fingers);
    press(CTabDlgFP::kEnrollButton);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(view_.text(CTabDlgFP::kEnrollText), c.enrolled);
    EXPECT_EQ(view_.text(CTabDlgFP::kVerifyText), c.verified);
    EXPECT_EQ(templatesOnSensor(), c.templatesAfter);
    // Fingers that a row did not use up would otherwise be presented in the next one.
    emu_.ctl({"finger", "0", "--clear"});
  }
}

TEST_F(FpPage, TwelveHeldLeaveNoRoom) {
  for (const char* finger : {"aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "iii", "jjj", "kkk", "lll"}) {
    enrol(finger);
  }
  emu_.ctl({"trace", "--clear"});
  press(CTabDlgFP::kEnrollButton);
  EXPECT_EQ(messages(), std::vector<std::string>{"더이상 지문을 등록할 수 없습니다."});
  // The count button was not pressed: the enrol command itself brings this field up to date when
  // it refuses.
  EXPECT_EQ(view_.text(CTabDlgFP::kCountText), "12/12");
  EXPECT_EQ(templatesOnSensor(), 12);
}

// The number in the failure text is taken from the check field, one above what it holds: 4 typed
// gives 5, although the sensor is empty and a first enrolment would get number 1.
TEST_F(FpPage, AFailedEnrolmentNamesTheStartNumber) {
  // A finger the sensor takes for a fake one fails the capture.
  view_.type(CTabDlgFP::kCheckNumber, "4");
  emu_.ctl({"finger", "0", "--standing", "fake"});
  press(CTabDlgFP::kEnrollButton);
  EXPECT_EQ(view_.text(CTabDlgFP::kEnrollText), "5 등록 실패");
  EXPECT_EQ(templatesOnSensor(), 0);
}

TEST_F(FpPage, VerifiesAKnownFingerAndRefusesAnUnknownOne) {
  // Nothing is enrolled or queued yet, so the page must answer from the empty sensor, with the
  // same text in the field and in a message box.
  press(CTabDlgFP::kVerifyButton);
  EXPECT_EQ(view_.text(CTabDlgFP::kVerifyText), "등록된 지문 없음");
  EXPECT_EQ(messages(), std::vector<std::string>{"등록된 지문 없음"});

  enrol("aaa");
  enrol("bbb");
  struct Case {
    const char* finger;
    const char* shown;
    bool verified;
  };
  // No finger at all: the capture runs out, and that is no match either.
  for (const Case& c : {Case{"bbb", "2 인증 성공", true}, Case{"unknown", "## 인증 실패", false},
                        Case{"aaa", "1 인증 성공", true}, Case{"none", "## 인증 실패", false}}) {
    SCOPED_TRACE(c.finger);
    queue({c.finger});
    press(CTabDlgFP::kVerifyButton);
    EXPECT_EQ(view_.text(CTabDlgFP::kVerifyText), c.shown);
    // Matches and misses alternate in the table, so this also shows that a failed verification
    // takes back the verified state left by the one before.
    EXPECT_EQ(page_.verified(), c.verified);
    EXPECT_TRUE(messages().empty());
  }
}

// The rows run on the same three templates, so their order matters: deleting 2 leaves two, and
// deleting it again finds the slot empty. Refused input opens a box and leaves the field as it
// was, which is why three rows still expect the text of the second. Empty input changes the field
// but opens no box. Only -1 deletes everything, so it has to come last.
TEST_F(FpPage, DeletesOneSlotOrAll) {
  enrol("aaa");
  enrol("bbb");
  enrol("ccc");
  const std::string notAllowed = "ID 값이 허용되지 않습니다. 다시 확인시기 바랍니다.";
  struct Case {
    const char* typed;
    std::vector<std::string> messages;
    const char* shown;  // field 1018 afterwards
    int templatesAfter;
  };
  const Case cases[] = {
      {"2", {}, "2 성공", 2},
      {"2", {}, "2 등록되지 않음", 2},
      {"0", {notAllowed}, "2 등록되지 않음", 2},
      {"13", {notAllowed}, "2 등록되지 않음", 2},
      {"two", {notAllowed}, "2 등록되지 않음", 2},
      {"", {}, "ID 값이 입력되지 않음", 2},
      {"-1", {}, "모두 삭제 성공", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    view_.type(CTabDlgFP::kDeleteNumber, c.typed);
    press(CTabDlgFP::kDeleteButton);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(view_.text(CTabDlgFP::kDeleteText), c.shown);
    EXPECT_EQ(templatesOnSensor(), c.templatesAfter);
    // This runs for both rows that type "2", so the repeated delete is also shown to leave the
    // neighbouring slots alone.
    if (std::string(c.typed) == "2") {
      // The sensor's own list: slots 1 and 3 stay, 2 is gone.
      const std::string users = usersOnSensor();
      EXPECT_NE(users.find("aaa"), std::string::npos) << users;
      EXPECT_EQ(users.find("bbb"), std::string::npos) << users;
      EXPECT_NE(users.find("ccc"), std::string::npos) << users;
    }
  }
  // Slot 1 was held until the -1 row, so finding it absent confirms the full delete through the
  // page's own check as well as through the sensor's count.
  view_.type(CTabDlgFP::kCheckNumber, "1");
  press(CTabDlgFP::kCheckButton);
  EXPECT_EQ(view_.text(CTabDlgFP::kCheckText), "1 없음");
}

}  // namespace
}  // namespace manager::test
