// The controller's token-applet operations: applet selection, the token
// reset and the pass-through of ready-made APDUs.
#include <algorithm>
#include <cstring>

#include "device/controller/ctrl_hid.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "device/controller/ctrl_print.h"
#include "platform/debug_sink.h"
#include "platform/secure.h"
#include "platform/settings.h"

using namespace lumora::ctrl;

namespace {

// Takes the place of the caller's identifier in selectApplet in editions whose selectOnOpen is not
// CallersApplet. The length sent is taken with sizeof, so it follows a change of this array.
constexpr uint8_t kTokenAppletAid[] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
constexpr int kSelectKeptBytes = 32;
// Bytes 80 to 87 of the token information are copied to bytes 32 to 39 of m_SelectResponse, right
// behind the 32 bytes kept from the selection, so that buffer needs room for 40 bytes.
constexpr int kCsnOffset = 80;
constexpr int kCsnLength = 8;
constexpr int kCsnInSelectResponse = 32;
constexpr int kResetPinLength = 8;
constexpr int kTokenSlotCount = 7;

bool statusAccepted(uint16_t sw) { return (sw >> 8) == 0x90 || (sw & 0xFF) == 0x00; }

void printStatus(uint16_t sw) { stepLine("SW1:%02X, SW2:%02X\n", sw >> 8, sw & 0xFF); }

// Keeps at most `capacity` bytes of a reply's data.
void keepReplyData(uint8_t* destination, int capacity, const ApduReply& reply) {
  // A reply shorter than the capacity leaves the rest of the destination as it was; an empty one
  // changes nothing.
  const int n = std::min(reply.dataLength, capacity);
  if (reply.data != nullptr && n > 0) std::memcpy(destination, reply.data, static_cast<size_t>(n));
}

}  // namespace

// Runs up to three exchanges: the selection, a fetch of its data if the token asks for one, and in
// some editions a read of the token information. The members are filled as the replies arrive, so
// a failure in a later exchange leaves the earlier data in place.
int CCtrlOrvaneSensor::selectApplet(const uint8_t* aid, int aidLength) {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  if constexpr (kEdition.selectOnOpen != SelectOnOpen::CallersApplet) {
    aid = kTokenAppletAid;
    aidLength = sizeof kTokenAppletAid;
  }
  // The length travels in the single Lc byte, hence the limit of 255. The check comes after the
  // substitution above, so editions with the fixed identifier accept a null one from the caller.
  if (aid == nullptr || aidLength <= 0 || aidLength > 255) return ECH_ERR_INVALID_PARAMETER;

  ApduReply reply = transmitApdu(*m_pHidSensor, 0x00, 0xA4, 0x04, 0x00,
                                 static_cast<uint8_t>(aidLength), aid, aidLength);
  if (reply.result != 0) {
    stepLine("[STEP1] ERROR: ISO_CODE_SELECT_FILE (error code:%s)\n", resultName(reply.result));
    printStatus(reply.sw);
    return reply.result;
  }
  // SW1 61 means that the data is still waiting and SW2 tells how much: 6110 leads to a GET
  // RESPONSE with 0x10 as its length byte. The second reply replaces the first, so the code below
  // sees one reply on either path.
  if ((reply.sw >> 8) == 0x61) {
    reply = transmitApdu(*m_pHidSensor, 0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(reply.sw & 0xFF),
                         nullptr, 0);
    if (reply.result != 0) {
      stepLine("[STEP2] ERROR: ISO_CODE_GET_RESPONSE (error code:%s)\n", resultName(reply.result));
      printStatus(reply.sw);
      return reply.result;
    }
    if (!statusAccepted(reply.sw)) {
      printStatus(reply.sw);
      return ECH_ERR_CHECK_STATUS;
    }
  } else if ((reply.sw >> 8) != 0x90) {
    return ECH_ERR_CHECK_STATUS;
  }
  // Copied before the next exchange, because reply data is valid only until then.
  keepReplyData(m_SelectResponse, kSelectKeptBytes, reply);

  if constexpr (kEdition.selectOnOpen != SelectOnOpen::CallersApplet) {
    // The token control library and the manager keep the token information
    // and the card serial number beside the selection.
    reply = transmitApdu(*m_pHidSensor, 0x00, 0xCA, 0x01, 0x11, kTokenInfoSize, nullptr, 0);
    if (reply.result != 0) return reply.result;
    if (!statusAccepted(reply.sw)) return ECH_ERR_CHECK_STATUS;
    keepReplyData(m_TokenInfo, kTokenInfoSize, reply);
    std::memcpy(m_SelectResponse + kCsnInSelectResponse, m_TokenInfo + kCsnOffset, kCsnLength);
  }
  return 0;
}

// Sends three fixed commands and then one clear per key slot, stopping at the first failure.
// Nothing is rolled back: the steps already accepted by the token stay in effect.
int CCtrlOrvaneSensor::resetToken() {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  const std::string& setting = plat::settings().resetPin;
  // Both PIN steps send Lc 8 and read eight bytes from the buffer, so any other length is refused
  // before the token is touched.
  if (setting.size() != kResetPinLength) return ECH_ERR_INVALID_PARAMETER;
  // The steps keep a raw pointer into this copy, so it must outlive the loop over them.
  plat::SecureBytes pin(setting.begin(), setting.end());

  struct Step {
    const char* name;
    uint8_t cla, ins, p1, p2, lc;
    const uint8_t* data;
    // Lets a step also pass with status 6925; only the third step can set it, and only in editions
    // with resetAccepts6925.
    bool also6925;
  };
  static const uint8_t kEmptySlotList[8] = {};
  const Step steps[] = {
      {"[STEP1] ERROR: ISO_CODE_PUT_KEY", 0x90, 0x24, 0x85, 0x01, 8, pin.data(), false},
      {"[STEP2] ERROR: ISO_CODE_CERTIFY", 0x00, 0x20, 0x00, 0x01, 8, pin.data(), false},
      {"[STEP3] ERROR: ISO_CODE_PUT_DATA", 0x00, 0xDA, 0x01, 0x91, 8, kEmptySlotList,
       kEdition.resetAccepts6925},
  };
  for (const Step& step : steps) {
    const ApduReply reply = transmitApdu(*m_pHidSensor, step.cla, step.ins, step.p1, step.p2,
                                         step.lc, step.data, step.lc);
    if (reply.result != 0) {
      stepLine("%s (error code:%s)\n", step.name, resultName(reply.result));
      printStatus(reply.sw);
      return reply.result;
    }
    // The whole status word is compared here, so even a warning status ends the reset.
    if (reply.sw != 0x9000 && !(step.also6925 && reply.sw == 0x6925)) return ECH_ERR_CHECK_STATUS;
  }
  // One clear per key slot; a slot that is already empty answers 6985.
  for (int slot = 1; slot <= kTokenSlotCount; ++slot) {
    // The slot number, 1 to 7, travels in P1, and the command carries no data.
    const ApduReply reply = transmitApdu(*m_pHidSensor, 0x90, 0x0C, static_cast<uint8_t>(slot), 0x00,
                                         0x00, nullptr, 0);
    if (reply.result != 0) {
      stepLine("[STEP4] ERROR: ISO_CODE_CERT_CLEAR (error code:%s)\n", resultName(reply.result));
      printStatus(reply.sw);
      return reply.result;
    }
    if (reply.sw != 0x9000 && reply.sw != 0x6985) return ECH_ERR_CHECK_STATUS;
  }
  return 0;
}

// Sends the caller's APDU unchanged and copies the answer out. A status word that reports a
// refusal by the token still gives 0 here, so callers must look at statusWord as well.
int CCtrlOrvaneSensor::TK_Tranceive(const uint8_t* apdu, int apduLength, uint8_t* reply,
                                    int* replyLength, uint16_t* statusWord) {
  // A null reply is let through at this point, since an answer without data needs no buffer.
  if (!COrvaneHidSensor::IsShortApdu(apdu, apduLength) || replyLength == nullptr) return ECH_ERR_INVALID_PARAMETER;
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  // Read before the exchange because the same variable later receives the number of bytes copied.
  const int capacity = *replyLength;
  traceLine("CCtrlOrvaneSensor::TK_Tranceive \n");
  const ApduReply answer = transmitRawApdu(*m_pHidSensor, apdu, apduLength);
  // The reply is copied out below, or refused: either way none stays here.
  struct WipeReply {
    COrvaneHidSensor& sensor;
    // Runs on every return below, after the copy has been made; answer.data must not be used
    // beyond this function.
    ~WipeReply() { sensor.WipeReceivedData(); }
  } wipeReply{*m_pHidSensor};
  traceLine("CCtrlOrvaneSensor::TK_Tranceive err = %d \n", answer.result);
  // The detailed code goes only to the trace or step output; the caller gets ECH_ERR_GENERAL, with
  // statusWord and replyLength untouched.
  if (answer.result != 0) {
    if constexpr (kEdition.tranceiveToDebugger) {
      plat::debugOutput("2\n");
    } else {
      stepLine("[TK_Tranceive] !!!!!!! err = %d, lenRcv = %d, errorcode = %s\n", answer.result,
               answer.dataLength, resultName(answer.result));
    }
    return ECH_ERR_GENERAL;
  }
  // Every edition hands on the data alone and the status word beside it,
  // whether or not the HID classes counted SW1 SW2 in the reply.
  if (statusWord != nullptr) *statusWord = answer.sw;
  const uint8_t* bytes = answer.data;
  const int length = answer.dataLength;
  if (length == 0) {
    *replyLength = 0;
    return 0;
  }
  // Nothing is cut to fit: with a capacity of 16 and 20 bytes of data, no byte is copied and
  // replyLength stays 16, though statusWord is already set.
  if (reply == nullptr || length > capacity) {
    if constexpr (kEdition.tranceiveToDebugger) {
      if (reply == nullptr) {
        plat::debugOutput("Error 1\n");
      } else {
        plat::debugPrintf("*pLenRcvData = %d, lenRcv = %d\n", capacity, length);
      }
    }
    return ECH_ERR_GENERAL;
  }
  std::memcpy(reply, bytes, static_cast<size_t>(length));
  *replyLength = length;
  return 0;
}
