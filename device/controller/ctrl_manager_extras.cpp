// The token manager's own controller operations: probing for the
// information applet and changing the PIN.
#include <cstdio>

#include "device/controller/ctrl_hid.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "platform/clock.h"
#include "platform/message_box.h"

using namespace lumora::ctrl;

namespace {
constexpr uint8_t kInfoAppletAid[] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x50};
constexpr uint64_t kPinSettleMs = 500;
// ChangePin receives no length for the new PIN and sends exactly this many bytes, so newPin must
// point to at least eight.
constexpr int kNewPinLength = 8;
}  // namespace

namespace lumora::ctrl {

// Sends a SELECT by name and judges the status word. The mode becomes 1 only on the success path
// at the end; each early return leaves it 0 and puts the reason in result.
InfoAppletProbe probeTokenInfoMode(COrvaneHidSensor& sensor) {
  InfoAppletProbe probe;
  ApduReply reply = transmitApdu(sensor, 0x00, 0xA4, 0x04, 0x00, sizeof kInfoAppletAid, kInfoAppletAid,
                                 sizeof kInfoAppletAid);
  if (reply.result != 0) {
    probe.result = reply.result;
    return probe;
  }
  const uint8_t sw1 = reply.sw >> 8;
  if (sw1 == 0x61) {
    // Status 61xx means that xx bytes are waiting, and GET RESPONSE fetches them: 0x6112 asks for
    // 0x12 bytes.
    reply = transmitApdu(sensor, 0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(reply.sw & 0xFF), nullptr, 0);
    if (reply.result != 0) {
      probe.result = reply.result;
      return probe;
    }
  } else if (sw1 != 0x90) {
    probe.result = ECH_ERR_CHECK_STATUS;
    return probe;
  }
  probe.result = 1;
  probe.infoMode = 1;
  return probe;
}

}  // namespace lumora::ctrl

int CCtrlOrvaneSensor::ProbeTokenInfoApplet() {
  // An unopened controller offers the information page; the mode is written
  // once, so a reader never sees a value the probe has not decided.
  if (!isOpened()) {
    m_bTokenInfoMode = 1;
    return ECH_ERR_NOT_INITIALIZED;
  }
  const InfoAppletProbe probe = probeTokenInfoMode(*m_pHidSensor);
  // Any failed probe stores 0 here, whereas the unopened case above stores 1. Success is returned
  // as 1, not 0, so callers must not treat a nonzero result as failure.
  m_bTokenInfoMode = probe.infoMode;
  return probe.result;
}

// Verifies the old PIN first and sends the new one only after a 9000 answer. The length limit of
// 255 comes from the single length byte of the command. Transport errors are returned as they are.
int CCtrlOrvaneSensor::ChangePin(const uint8_t* oldPin, int oldLength, const uint8_t* newPin) {
  if (oldPin == nullptr || newPin == nullptr || oldLength < 0 || oldLength > 255) {
    return ECH_ERR_INVALID_PARAMETER;
  }
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  ApduReply reply = transmitApdu(*m_pHidSensor, 0x00, 0x20, 0x00, 0x01, static_cast<uint8_t>(oldLength),
                                 oldPin, oldLength);
  if (reply.result != 0) return reply.result;
  if (reply.sw == 0x9000) {
    plat::sleepMs(kPinSettleMs);
    reply = transmitApdu(*m_pHidSensor, 0x90, 0x24, 0x85, 0x01, kNewPinLength, newPin, kNewPinLength);
    if (reply.result != 0) return reply.result;
    // A refused new PIN gives only the error code; the message box below is reached when the old
    // PIN is refused.
    if (reply.sw != 0x9000) return ECH_ERR_CHECK_STATUS;
    plat::sleepMs(kPinSettleMs);
    return 0;
  }
  char text[256];
  // In a 63Cx status the low digit is the number of tries left, so 0x63C2 tells the user that 2
  // remain.
  if ((reply.sw & 0xFFF0) == 0x63C0) {
    std::snprintf(text, sizeof text,
                  "비밀번호가 올바르지 않습니다. (재시도 횟수 : %d번 남았습니다.)!!", reply.sw & 0x0F);
  } else if (reply.sw == 0x6984) {
    std::snprintf(text, sizeof text, "토큰이 블럭되었습니다. 초기화 후 사용하십시오!!");
  } else {
    std::snprintf(text, sizeof text, "알 수 없는 오류가 발생하였습니다(오류코드 : 0x%04X)!!", reply.sw);
  }
  plat::messageBox(text);
  return ECH_ERR_CHECK_STATUS;
}
