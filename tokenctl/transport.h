// The one APDU exchange with the token applet. Every command goes through
// TOOL_SCardTransmit; it follows 61xx with GET RESPONSE, keeps the reply data
// in the library state (response, responseLength, sw1, sw2) and maps the
// status word. Each call runs inside a Transaction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tokenctl/s_result.h"

namespace tokenctl {

// The controller's result for a failed raw exchange (CTRL_RESULT -110).
constexpr int kRawExchangeFailed = -110;

// Sends a ready-made APDU through the controller's raw exchange and copies
// the reply (status bytes included) to dst when it fits in the capacity held
// in controlState().rawReplyLength, which then holds the reply's length.
// 0, or kRawExchangeFailed (also without a controller). Takes no lock.
int TOOL_TransmitRaw(const uint8_t* apdu, size_t apduLength, uint8_t* dst);

S_RESULT TOOL_SCardTransmit(const uint8_t* apdu, size_t apduLength);
template <typename Allocator>
S_RESULT TOOL_SCardTransmit(const std::vector<uint8_t, Allocator>& apdu) {
  return TOOL_SCardTransmit(apdu.data(), apdu.size());
}

// The data of the last successful exchange.
const uint8_t* responseData();
int responseLength();

}  // namespace tokenctl
