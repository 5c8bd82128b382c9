/*
 * Runs the fingerprint operations of the page on the controller: onCommand picks the handler,
 * which reads the typed number, calls the controller and writes the outcome into the result text
 * next to its button. Enrolment builds on verification: once a template exists, OnBnClickedEnroll
 * runs OnBnClickedVerify and goes on only if that set m_bVerified. Both wait by sleeping and
 * polling inside the handler, so the call returns only with a result or when the polls run out.
 */
#include "manager/pages/fp_page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "device/hid/ctrl_result.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace manager {

namespace {

// Enrolment sleeps once per poll, so 50 polls wait about 5 seconds. Verification sleeps twice per
// cycle, so 100 cycles wait about 20 seconds.
constexpr uint64_t kPollMs = 100;
constexpr int kEnrollPolls = 50;
constexpr int kVerifyCycles = 100;
// Codes are cut to their low byte because the worker's result is read as a uint8_t; int results
// are narrowed the same way before they are compared with these.
constexpr uint8_t kNotMatched = static_cast<uint8_t>(CTRL_ERR_IDENTIFY_NOT_MATCHED);
constexpr uint8_t kFailed = static_cast<uint8_t>(CTRL_ERR_FAIL);
constexpr uint8_t kNoSlot = 0xFF;

// The whole text as a decimal number (blanks around it allowed); nullopt for
// anything else.
std::optional<long> numberIn(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol reports an overflow through errno and does not clear it on success, so an old value
  // would make a good number look bad.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  // Empty text leaves end at begin. "12 " passes as 12, while "12a" stops at the 'a' and is
  // refused below.
  if (end == begin || errno != 0) return std::nullopt;
  while (*end == ' ') ++end;
  if (*end != '\0') return std::nullopt;
  return value;
}

// The format must hold exactly one %ld, matching the long argument; text beyond 63 characters is
// cut.
std::string numbered(const char* format, long n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

}  // namespace

PageLayout CTabDlgFP::layout() const {
  // Three columns fit the tab: the number typed for a check or a deletion
  // stands in the row of its button, its spin and the result under them.
  return {{
      {button(kCountButton, "등록 개수 확인"), label("등록된 지문 개수/최대 개수 :"), readOnly(kCountText)},
      {button(kCheckButton, "등록 번호 확인"), label("확인할 등록 번호 :"), edit(kCheckNumber, "1")},
      {spin(kCheckSpin, kCheckNumber, kFirstNumber, kLastNumber), label({}), readOnly(kCheckText)},
      {button(kEnrollButton, "신규 등록"), label("신규 등록 번호 :"), readOnly(kEnrollText)},
      {button(kVerifyButton, "지문 인증"), label("인증된 등록 번호/인증 레벨 :"), readOnly(kVerifyText)},
      {button(kDeleteButton, "지문 삭제"), label("번호 (-1 = 전부) :"), edit(kDeleteNumber, "1")},
      {spin(kDeleteSpin, kDeleteNumber, kFirstNumber, kLastNumber), label({}), readOnly(kDeleteText)},
  }};
}

void CTabDlgFP::onCommand(int controlId) {
  switch (controlId) {
    case kCountButton: OnBnClickedCountCheck(); break;
    case kCheckButton: OnBnClickedIdCheck(); break;
    case kEnrollButton: OnBnClickedEnroll(); break;
    case kVerifyButton: OnBnClickedVerify(); break;
    case kDeleteButton: OnBnClickedDelete(); break;
    default: break;
  }
}

// Puts "1" into both number fields and drops an earlier verification.
void CTabDlgFP::InitSpinControls() {
  setText(kCheckNumber, std::to_string(kFirstNumber));
  setText(kDeleteNumber, std::to_string(kFirstNumber));
  refresh();
  m_bVerified = false;
}

// The caller must have checked the controller for nullptr and must call refresh() afterwards. On
// true, the controller's count fields are fresh, which OnBnClickedEnroll relies on.
bool CTabDlgFP::updateCount() {
  CCtrlOrvaneSensor* c = m_pCtrlOrvaneSensor;
  if (!c->isOpened() || c->UpdateDBUserInfo() != 0) {
    setText(kCountText, "실패");
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d", c->m_nUserTemplateCount, c->m_nMaxUser);
  setText(kCountText, text);
  return true;
}

void CTabDlgFP::OnBnClickedCountCheck() {
  if (m_pCtrlOrvaneSensor == nullptr) return;
  updateCount();
  refresh();
}

void CTabDlgFP::OnBnClickedIdCheck() {
  if (m_pCtrlOrvaneSensor == nullptr) return;
  m_bVerified = false;
  const std::optional<long> typed = numberIn(text(kCheckNumber));
  // A number outside 1..12 names no slot: the controller refuses it.
  const long n = typed.value_or(0);
  // "5" asks for slot 4. Text that is no number has become 0, so the range test gives it the error
  // code without a controller call.
  const int found = n >= kFirstNumber && n <= kLastNumber ? m_pCtrlOrvaneSensor->FP_CheckID(static_cast<int>(n - 1))
                                                          : CTRL_ERR_INVALID_PARAM;
  setText(kCheckText, numbered(found != 0 ? "%ld 없음" : "%ld 확인", n));
  refresh();
}

void CTabDlgFP::OnBnClickedEnroll() {
  if (m_pCtrlOrvaneSensor == nullptr) return;
  CCtrlOrvaneSensor* c = m_pCtrlOrvaneSensor;
  // A start value only: the controller picks the slot.
  uint8_t slot = static_cast<uint8_t>(numberIn(text(kCheckNumber)).value_or(0));

  // Both stay 0 when the count cannot be read; the test below then stops the enrolment too, since
  // 0 >= 0.
  int templates = 0, maximum = 0;
  if (updateCount()) {
    templates = c->m_nUserTemplateCount;
    maximum = c->m_nMaxUser;
  }
  if (templates >= maximum) {
    plat::messageBox("더이상 지문을 등록할 수 없습니다.");
    refresh();
    return;
  }
  // The first fingerprint needs no verification. After that, an enrolled finger must be recognised
  // before another can be added.
  if (templates > 0) {
    plat::messageBox("등록되어 있는 사용자인지 확인합니다.");
    // Returns only when the verification has ended; its outcome is left in m_bVerified.
    OnBnClickedVerify();
    if (!m_bVerified) {
      plat::messageBox("새로운 지문을 등록하기 위해서는\n등록되어 있는 지문 인증이 필요합니다.");
      setText(kEnrollText, "## 등록 실패");
      refresh();
      return;
    }
    plat::messageBox("새로운 지문을 등록합니다..");
  }

  if (c->FP_Enroll() != 0) {
    setText(kEnrollText, "## 등록 실패");
    refresh();
    plat::messageBox("지문 등록 에러 발생.");
    return;
  }
  for (int poll = 0; poll < kEnrollPolls; ++poll) {
    const int result = c->FP_EnrollResult(&slot);
    if (result == 0) {
      // The controller's slot counts from 0, so slot 4 is shown as 5; the 1L makes the argument
      // the long that %ld expects.
      setText(kEnrollText, numbered("%ld 등록 성공", slot + 1L));
      refresh();
      return;
    }
    const uint8_t code = static_cast<uint8_t>(result);
    // Only these two codes end the wait early. Any other non-zero result counts as not finished
    // and is polled again.
    if (code == kNotMatched || code == kFailed) break;
    plat::sleepMs(kPollMs);
  }
  // Reached after a failure code or after the last poll. 0xFF means there is no slot to name, so
  // "##" stands in for the number.
  setText(kEnrollText, slot == kNoSlot ? std::string("## 등록 실패") : numbered("%ld 등록 실패", slot + 1L));
  refresh();
}

void CTabDlgFP::OnBnClickedVerify() {
  if (m_pCtrlOrvaneSensor == nullptr) return;
  CCtrlOrvaneSensor* c = m_pCtrlOrvaneSensor;
  setText(kVerifyText, "지문을 스캔하세요.");
  refresh();
  // Cleared before the scan starts, so the early returns below leave the page unverified and an
  // older success cannot admit an enrolment.
  m_bVerified = false;

  const int started = c->FP_Certify();
  // Tested before the general error, as an empty database gets its own text and message.
  if (static_cast<uint8_t>(started) == static_cast<uint8_t>(CTRL_ERR_NO_ENROLLED_DATA)) {
    setText(kVerifyText, "등록된 지문 없음");
    refresh();
    plat::messageBox("등록된 지문 없음");
    return;
  }
  if (started != 0) {
    setText(kVerifyText, "지문 인증 실패");
    refresh();
    plat::messageBox("지문 인증 에러 발생.");
    return;
  }
  setText(kVerifyText, "지문 인증 중");
  refresh();

  for (int cycle = 0; cycle < kVerifyCycles; ++cycle) {
    plat::sleepMs(kPollMs);
    // While the worker is busy in a mode, m_nResult is not looked at, since it may not belong to
    // this scan yet. Both sleeping paths take 200 ms per cycle.
    if (c->m_bBusy.load() != 0 && c->m_nMode.load() != kWorkerModeNone) {
      plat::sleepMs(kPollMs);
      continue;
    }
    const uint8_t result = c->m_nResult.load();
    if (result == 0) {
      // m_nMatchedIndex counts from 0 as well: index 0 is shown as number 1.
      setText(kVerifyText, numbered("%ld 인증 성공", c->m_nMatchedIndex.load() + 1L));
      m_bVerified = true;
      refresh();
      return;
    }
    if (result == kNotMatched || result == kFailed) {
      setText(kVerifyText, "## 인증 실패");
      refresh();
      return;
    }
    plat::sleepMs(kPollMs);
  }
  // All cycles ran out without a final result; the user sees the same text as for a finger that
  // did not match.
  setText(kVerifyText, "## 인증 실패");
  m_bVerified = false;
  refresh();
}

void CTabDlgFP::OnBnClickedDelete() {
  if (m_pCtrlOrvaneSensor == nullptr) return;
  const std::string typed = text(kDeleteNumber);
  if (typed.empty()) {
    setText(kDeleteText, "ID 값이 입력되지 않음");
    refresh();
    return;
  }
  const std::optional<long> number = numberIn(typed);
  // An empty optional is unequal to -1, so text that is no number falls through to the check below
  // and is refused there.
  const bool all = number == -1L;
  if (!all && (!number || *number < kFirstNumber || *number > kLastNumber)) {
    plat::messageBox("ID 값이 허용되지 않습니다. 다시 확인시기 바랍니다.");
    refresh();
    return;
  }
  updateCount();
  if (all) {
    setText(kDeleteText, m_pCtrlOrvaneSensor->FP_DeleteAllFP() != 0 ? "모두 삭제 실패" : "모두 삭제 성공");
  } else {
    // The range check has already refused a missing number, so the optional holds 1..12 here; 12
    // erases slot 11.
    const long n = *number;
    setText(kDeleteText,
            numbered(m_pCtrlOrvaneSensor->FP_Erase(static_cast<int>(n - 1)) != 0 ? "%ld 등록되지 않음" : "%ld 성공", n));
  }
  refresh();
}

}  // namespace manager
