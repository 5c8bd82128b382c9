// The APDU tunnel to the secure element: an APDU goes out as the data-out
// phase of a send-data command, its reply comes back as the data-in phase of
// a receive-data command.
#include <algorithm>
#include <cstring>

#include "device/hid/hid_edition.h"
#include "device/hid/orvane_hid_sensor.h"
#include "device/hid/step_output.h"
#include "platform/secure.h"

namespace {

// An APDU exchange is two transactions in a fixed order: SendDataOut delivers the command, and
// only if that succeeds does receiveApduReply fetch the answer through ReceiveData. TransmitAPDU
// and TransmitRawAPDU share this path and differ in how they check and assemble the bytes. Replies
// land in buffer A, and callers get a pointer into it rather than a copy. The secrecy tracker sees
// each command before it is sent, and its answer is kept for the reply dump.
constexpr uint16_t kApduSubCode = 0x0309;
constexpr uint8_t kApduReplySubCode = 99;
constexpr int kApduHeaderBytes = 5;
constexpr int kStatusWordBytes = 2;
constexpr int kApduCommandHeader = 4;  // CLA INS P1 P2
constexpr int kMaxShortData = 255;

struct ApduReply {
  uint8_t* data = nullptr;
  int length = 0;  // received bytes, SW1 SW2 included
  bool arrived = false;

  // Must hold before statusWord() is called, which indexes back from the end and would read before
  // the buffer on a shorter reply.
  bool hasStatusWord() const { return arrived && length >= kStatusWordBytes; }
  uint16_t statusWord() const {
    // SW1 is the high byte: a reply ending in 90 00 gives 0x9000.
    return static_cast<uint16_t>((data[length - 2] << 8) | data[length - 1]);
  }
  // The length handed to the caller: the current edition hands out the data
  // alone, never a negative length for a reply shorter than the status word.
  int handedOutLength() const {
    if (!arrived) return 0;
    if (HidEdition::kReplyLengthHasStatus) return length;
    // A 12-byte reply is handed out as 10, a 1-byte reply as 0.
    return std::max(length - kStatusWordBytes, 0);
  }
};

// Fetches the queued reply and hands out pointer, length and status word.
int receiveApduReply(COrvaneHidSensor& sensor, ApduReply& reply, uint8_t** outReply, int* outReplyLength,
                     uint16_t* outStatusWord) {
  int result = sensor.ReceiveData(kApduReplySubCode, &reply.data, &reply.length);
  // ReceiveData sets the pointer only on success or a check-status result, so after any other
  // failure the caller's outputs keep their old values.
  reply.arrived = reply.data != nullptr;
  if (reply.hasStatusWord() && outStatusWord != nullptr) *outStatusWord = reply.statusWord();
  if (reply.arrived) {
    if (outReply != nullptr) *outReply = reply.data;
    if (outReplyLength != nullptr) *outReplyLength = reply.handedOutLength();
  }
  return result;
}

}  // namespace

int COrvaneHidSensor::SendDataOut(uint16_t subCode, const uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return ECH_ERR_INVALID_PARAMETER;
  // Byte 0 keeps the report id that AllocateReportBuffers stored there.
  if (!m_dataInReport.empty()) std::fill(m_dataInReport.begin() + 1, m_dataInReport.end(), 0);
  uint8_t params[kRawParameterBytes] = {};
  // The device gets the length up front, big-endian in the first four parameter bytes: 6 bytes of
  // data give 00 00 00 06.
  PutBE32(static_cast<uint32_t>(length), params);
  return SendRawCommand(PAC_CMD, CMT_SEND_DATA, subCode, params, data, length, nullptr, 0, nullptr, false, false,
                        false);
}

int COrvaneHidSensor::ReceiveData(uint8_t subCode, uint8_t** outPointer, int* outLength) {
  // Has to come before the lock: it takes buffer A's mutex itself, and a std::mutex cannot be
  // locked twice by one thread.
  ReserveDataBuffers(kReplyBufferSize);
  std::lock_guard<std::mutex> lock(m_bufferA.mutex());
  m_bufferA.clear();
  const uint8_t asked = HidEdition::kReceiveHonoursSubCode ? subCode : kApduReplySubCode;
  int received = 0;
  // The final true lifts the limit on the data-in wait, which then ends only when the request
  // finishes or the I/O thread stops.
  int result = SendRawCommandEx(PAC_CMD, CMT_RECEIVE_DATA, 0x00, asked, nullptr, nullptr, 0, m_bufferA.data(),
                                static_cast<int>(m_bufferA.capacity()), &received, false, false, true);
  // The data phase copies `received` bytes here; without one, a reply report.
  m_bufferA.noteWritten(static_cast<size_t>(std::max(received, m_nReportSize)));
  if (result == CTRL_SUCCESS || result == CTRL_ERR_CHECK_STATUS) {
    if (outPointer != nullptr) *outPointer = m_bufferA.data();
    // Transact copies no more than the destination holds but reports the full received count, so
    // the clamp keeps the length inside the buffer.
    if (outLength != nullptr) *outLength = std::clamp(received, 0, static_cast<int>(m_bufferA.capacity()));
  }
  return result;
}

void COrvaneHidSensor::WipeReceivedData() {
  std::lock_guard<std::mutex> lock(m_bufferA.mutex());
  m_bufferA.clear();
}

bool COrvaneHidSensor::IsShortApdu(const uint8_t* apdu, int length) {
  if (apdu == nullptr || length < kApduCommandHeader) return false;
  if (length <= kApduHeaderBytes) return true;  // no data; at most Le
  const int lc = apdu[kApduCommandHeader];
  // With Lc 3, lengths 8 and 9 pass while 7 and 10 fail. Lc 0 with more bytes after it is refused,
  // which also shuts out extended-length APDUs.
  return lc > 0 && (length == kApduHeaderBytes + lc || length == kApduHeaderBytes + lc + 1);
}

int COrvaneHidSensor::TransmitAPDU(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t lc,
                                   const uint8_t* data, int dataLength, uint8_t** outReply, int* outReplyLength,
                                   uint16_t* outStatusWord) {
  // Without data, Lc is the expected length; with data it counts them.
  if (dataLength < 0 || dataLength > kMaxShortData) return ECH_ERR_INVALID_PARAMETER;
  const bool withData = dataLength > 0;
  if (withData && (data == nullptr || lc != dataLength)) return ECH_ERR_INVALID_PARAMETER;
  plat::SecureBytes apdu;
  apdu.reserve(kApduHeaderBytes + dataLength + 1);
  apdu = {cla, ins, p1, p2, lc};
  if (withData) apdu.insert(apdu.end(), data, data + dataLength);
  if (HidEdition::kAppendsApduZero) apdu.push_back(0x00);
  const plat::ApduSecrecy secrecy = m_apduSecrecy.command(apdu.data(), apdu.size());

  int result = SendDataOut(kApduSubCode, apdu.data(), static_cast<int>(apdu.size()));
  if (result != CTRL_SUCCESS) {
    hidPrint("[STEP1] ERROR: SendAPDUPacket (error code:%s)\n", GetCtrlErrorString(result));
    return result;
  }

  ApduReply reply;
  result = receiveApduReply(*this, reply, outReply, outReplyLength, outStatusWord);
  if (result != CTRL_SUCCESS) {
    hidPrint("[STEP2] ERROR: ReceiveAPDUPacket (error code:%s)(ret size:%d)\n", GetCtrlErrorString(result),
                 reply.length);
    if (HidEdition::kEarlier && reply.hasStatusWord())
      hidPrint("SW1:%02X, SW2:%02X\n", reply.data[reply.length - 2], reply.data[reply.length - 1]);
    return result;
  }
  if (HidEdition::kDumpsApduReplies) hidDumpReply(reply.data, reply.length, secrecy.replyData);
  return CTRL_SUCCESS;
}

int COrvaneHidSensor::TransmitRawAPDU(const uint8_t* apdu, int apduLength, uint8_t** outReply,
                                      int* outReplyLength, uint16_t* outStatusWord) {
  // Runs before the tracker and the send, so both can rely on a non-null APDU of at least four
  // bytes.
  if (!IsShortApdu(apdu, apduLength)) return ECH_ERR_INVALID_PARAMETER;
  const plat::ApduSecrecy secrecy = m_apduSecrecy.command(apdu, static_cast<size_t>(apduLength));
  int result = SendDataOut(kApduSubCode, apdu, apduLength);
  if (result != CTRL_SUCCESS) return result;

  ApduReply reply;
  result = receiveApduReply(*this, reply, outReply, outReplyLength, outStatusWord);
  if (result == CTRL_SUCCESS && HidEdition::kDumpsApduReplies)
    hidDumpReply(reply.data, reply.length, secrecy.replyData);
  return result;
}
