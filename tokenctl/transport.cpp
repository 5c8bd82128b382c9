#include "tokenctl/transport.h"

#include <algorithm>
#include <cstring>

#include "platform/secure.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/connection.h"
#include "tokenctl/library_state.h"
#include "tokenctl/status_words.h"
#include "tokenctl/transaction.h"

namespace tokenctl {

int TOOL_TransmitRaw(const uint8_t* apdu, size_t apduLength, uint8_t* dst) {
  ControlState& s = controlState();
  if (!s.controller) return kRawExchangeFailed;
  std::vector<uint8_t> reply;
  // The reply may be a decryption's plain text: no copy left behind.
  struct Wipe {
    std::vector<uint8_t>& bytes;
    ~Wipe() { plat::secureZero(bytes.data(), bytes.size()); }
  } wipe{reply};
  if (!s.controller->transmitRaw(apdu, apduLength, reply)) {
    dropConnection();
    return kRawExchangeFailed;
  }
  if (reply.size() > s.rawReplyLength) return kRawExchangeFailed;
  std::copy(reply.begin(), reply.end(), dst);
  s.rawReplyLength = static_cast<uint32_t>(reply.size());
  return 0;
}

namespace {

// Appends GET RESPONSE parts while the token says 61xx; the data of the
// reply that announced them carry nothing. A failed HID exchange sets
// `transportFailed`: it ends the call without a status word to map.
//
// The chain never grows past `largestReply`, the most the command can
// return: a part is asked for only while what it announces still fits, and
// a part that brings nothing yet announces more ends the chain. A token that
// keeps answering 61xx so costs at most one round per byte of the reply, not
// one round for as long as it goes on (every other process waits on the
// transaction meanwhile).
S_RESULT collectChainedData(ControlState& s, size_t largestReply, bool& transportFailed) {
  transportFailed = false;
  const size_t limit = std::min(largestReply, kResponseCapacity);
  do {
    const size_t announced = s.sw2 == 0 ? kRawReplyCapacity - 2 : s.sw2;
    if (static_cast<size_t>(s.responseLength) + announced > limit) return S_ERR_STATUS_WORD;
    const uint8_t getResponse[5] = {0x00, 0xC0, 0x00, 0x00, s.sw2};
    plat::SecureBytes part(kRawReplyCapacity);  // may be the plain text of a decryption
    s.rawReplyLength = kRawReplyCapacity;
    if (TOOL_TransmitRaw(getResponse, sizeof getResponse, part.data()) != 0) {
      transportFailed = true;
      return S_ERR_TRANSPORT;
    }
    uint32_t length = s.rawReplyLength;
    if (length == 0) return S_ERR_STATUS_WORD;
    if (length == 1) {
      s.sw1 = part[0];
      return S_ERR_TRANSPORT;
    }
    s.sw1 = part[length - 2];
    s.sw2 = part[length - 1];
    if (s.sw1 != 0x90 && s.sw1 != 0x61) return S_ERR_STATUS_WORD;
    const size_t dataLength = length - 2;
    if (dataLength == 0 && s.sw1 == 0x61) return S_ERR_STATUS_WORD;
    if (static_cast<size_t>(s.responseLength) + dataLength > limit) return S_ERR_STATUS_WORD;
    std::memcpy(s.response.data() + s.responseLength, part.data(), dataLength);
    s.responseLength += static_cast<int>(dataLength);
  } while (s.sw1 == 0x61);
  return S_SUCCESS;
}

}  // namespace

S_RESULT TOOL_SCardTransmit(const uint8_t* apdu, size_t apduLength) {
  Transaction transaction;
  ControlState& s = controlState();
  if (!s.controller) return S_ERR_TRANSPORT;
  if (S_RESULT resumed = resumeDroppedConnection(); resumed != S_SUCCESS) {
    s.sw1 = 0;  // nothing of an earlier exchange passes for this one's answer
    s.sw2 = 0;
    s.responseLength = 0;
    return resumed;
  }

  s.rawReply.fill(0);
  s.rawReplyLength = kRawReplyCapacity;
  if (TOOL_TransmitRaw(apdu, apduLength, s.rawReply.data()) != 0) return S_ERR_TRANSPORT;

  s.sw1 = 0;
  s.sw2 = 0;
  s.responseLength = 0;
  s.response.fill(0);

  const uint32_t length = s.rawReplyLength;
  if (length == 0) return S_ERR_STATUS_WORD;
  if (length == 1) {
    s.sw1 = s.rawReply[0];
    return mapStatusWord(s.sw1, s.sw2, S_SUCCESS);
  }

  s.sw1 = s.rawReply[length - 2];
  s.sw2 = s.rawReply[length - 1];
  S_RESULT result = S_SUCCESS;
  if (s.sw1 == 0x61) {
    bool transportFailed = false;
    result = collectChainedData(s, largestReply(apdu, apduLength), transportFailed);
    if (transportFailed) return result;
  } else if (length > 2 && s.sw1 == 0x90 && s.sw2 == 0x00) {
    std::memcpy(s.response.data(), s.rawReply.data(), length - 2);
    s.responseLength = static_cast<int>(length - 2);
  }
  return mapStatusWord(s.sw1, s.sw2, result);
}

const uint8_t* responseData() { return controlState().response.data(); }
int responseLength() { return controlState().responseLength; }

}  // namespace tokenctl
