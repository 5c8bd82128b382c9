/*
 * Turns a command into the 70-byte descriptor the I/O engine executes, and matches replies to
 * requests. BuildCommand looks the id up in the command table, writes the header, lets
 * putParameters place the caller's bytes by the entry's rule, then spreads the entry's flag bits
 * over the flag bytes. The raw builders take the header from their arguments and derive flags from
 * the buffers passed. A non-null descriptor is cleared first, so bytes not written stay zero.
 */
#include "device/hid/orvane_hid_parser.h"

#include <algorithm>
#include <cstring>

#include "device/hid/command_table.h"
#include "device/hid/ctrl_result.h"

namespace {

void putHeader(HidCommandDescriptor* out, uint8_t type, uint8_t code, uint8_t subHigh, uint8_t subLow) {
  out->bytes[HidPacket::kType] = type;
  out->bytes[HidPacket::kCode] = code;
  out->bytes[HidPacket::kSubCodeHigh] = subHigh;
  out->bytes[HidPacket::kSubCodeLow] = subLow;
}

// Low byte first: 34 12 gives 0x1234, whatever the host's byte order. The caller must have checked
// that two bytes are there.
uint16_t callerValue16(const uint8_t* params) {
  return static_cast<uint16_t>(params[0] | (params[1] << 8));
}

// Fills the parameter bytes by the command's rule; false when the rule needs
// a buffer that is missing.
bool putParameters(const CommandEntry& entry, const uint8_t* params, int length, HidCommandDescriptor* out) {
  uint8_t* value = out->bytes.data() + HidPacket::kValue;
  const bool given = params != nullptr && length > 0;
  switch (entry.rule) {
    case ParameterRule::None:
      return true;
    case ParameterRule::CallerHeader:
      if (given) std::memcpy(out->bytes.data() + 1, params, std::min(length, HidPacket::kRequestBytes));
      return true;
    case ParameterRule::Bytes:
      if (given) std::memcpy(value, params, std::min<int>(length, entry.paramBytes));
      return true;
    case ParameterRule::ValueByte:
      if (given) value[0] = params[0];
      return true;
    case ParameterRule::RequiredValueByte:
      if (!given) return false;
      value[0] = params[0];
      return true;
    case ParameterRule::Value16:
      if (params != nullptr && length >= 2) {
        uint16_t v = callerValue16(params);
        value[0] = static_cast<uint8_t>(v >> 8);
        value[1] = static_cast<uint8_t>(v);
      }
      return true;
    case ParameterRule::Length:
      // Only the length counts here, so params may be null; 300 becomes 00 00 01 2C and a negative
      // length becomes 0.
      COrvaneHidParser::PutBE32(static_cast<uint32_t>(std::max(length, 0)), value);
      return true;
    case ParameterRule::ShortText:
      if (params != nullptr) {
        // n stops at the first NUL, at length or at 7, so a text of 9 characters fills bytes 6..12
        // and the NUL lands on 13.
        int n = 0;
        while (n < 7 && n < length && params[n] != 0) ++n;
        std::memcpy(value, params, n);
        value[n] = 0;
      }
      return true;
    case ParameterRule::SubCode16:
      if (params != nullptr && length >= 2) {
        uint16_t v = callerValue16(params);
        // Overwrites the sub-code that BuildCommand took from the table, so the header has to be
        // written first.
        out->bytes[HidPacket::kSubCodeHigh] = static_cast<uint8_t>(v >> 8);
        out->bytes[HidPacket::kSubCodeLow] = static_cast<uint8_t>(v);
      }
      return true;
  }
  return false;
}

// The block must be readable for its full fixed size, as no length comes with it.
void putRawParameters(const uint8_t* block, HidCommandDescriptor* out) {
  // Bytes 0..56 of the block become report bytes 6..62.
  std::memcpy(out->bytes.data() + HidPacket::kValue, block, COrvaneHidParser::kRawParameterBytes);
}

// Looks only at whether each buffer exists and has a positive length; no data is read or copied.
// The other three flags stay clear.
void putRawFlags(const uint8_t* source, int sourceLength, const uint8_t* destination, int destinationLength,
                 HidCommandDescriptor* out) {
  out->setFlag(HidCommandDescriptor::kFlagReceiveData, destination != nullptr && destinationLength > 0);
  out->setFlag(HidCommandDescriptor::kFlagSendData, source != nullptr && sourceLength > 0);
  out->setFlag(HidCommandDescriptor::kFlagCopyReply, true);
}

}  // namespace

int COrvaneHidParser::BuildCommand(HidCommandId id, const uint8_t* params, int length,
                                   HidCommandDescriptor* out) const {
  if (out == nullptr) return ECH_ERR_INVALID_COMMAND;
  out->clear();
  const CommandEntry* entry = findCommand(id);
  if (entry == nullptr) return ECH_ERR_INVALID_COMMAND;
  // With CallerHeader the type, code and sub-code come from the caller's own bytes; with no buffer
  // they stay zero.
  if (entry->rule != ParameterRule::CallerHeader)
    putHeader(out, entry->type, entry->code, static_cast<uint8_t>(entry->subCode >> 8),
              static_cast<uint8_t>(entry->subCode));
  if (!putParameters(*entry, params, length, out)) {
    // The header is already written at this point, so clearing leaves no half-built request
    // behind.
    out->clear();
    return ECH_ERR_INVALID_COMMAND;
  }
  // The bool parameter turns a set bit into 1: kNoLimit is 32 in the entry but 1 in the descriptor
  // byte.
  out->setFlag(HidCommandDescriptor::kFlagReceiveData, entry->flags & kReceive);
  out->setFlag(HidCommandDescriptor::kFlagSendData, entry->flags & kSend);
  out->setFlag(HidCommandDescriptor::kFlagCopyReply, entry->flags & kCopy);
  out->setFlag(HidCommandDescriptor::kFlagSecondChannel, entry->flags & kSecond);
  out->setFlag(HidCommandDescriptor::kFlagWriteThenPoll, entry->flags & kPoll);
  out->setFlag(HidCommandDescriptor::kFlagNoTimeLimit, entry->flags & kNoLimit);
  return CTRL_SUCCESS;
}

int COrvaneHidParser::BuildRawCommand(uint8_t type, uint8_t code, uint16_t subCode, const uint8_t* paramBlock,
                                      const uint8_t* source, int sourceLength, const uint8_t* destination,
                                      int destinationLength, HidCommandDescriptor* out) const {
  return BuildRawCommandEx(type, code, static_cast<uint8_t>(subCode >> 8), static_cast<uint8_t>(subCode),
                           paramBlock, source, sourceLength, destination, destinationLength, out);
}

int COrvaneHidParser::BuildRawCommandEx(uint8_t type, uint8_t code, uint8_t subCodeHigh, uint8_t subCodeLow,
                                        const uint8_t* paramBlock, const uint8_t* source, int sourceLength,
                                        const uint8_t* destination, int destinationLength,
                                        HidCommandDescriptor* out) const {
  if (out == nullptr) return ECH_ERR_INVALID_COMMAND;
  out->clear();
  putHeader(out, type, code, subCodeHigh, subCodeLow);
  if (paramBlock != nullptr) putRawParameters(paramBlock, out);
  putRawFlags(source, sourceLength, destination, destinationLength, out);
  return CTRL_SUCCESS;
}

void COrvaneHidParser::PutBE32(uint32_t value, uint8_t* destination) {
  destination[0] = static_cast<uint8_t>(value >> 24);
  destination[1] = static_cast<uint8_t>(value >> 16);
  destination[2] = static_cast<uint8_t>(value >> 8);
  destination[3] = static_cast<uint8_t>(value);
}

uint32_t COrvaneHidParser::GetBE32(const uint8_t* source) {
  // Widened before the shift, as a first byte of 0x80 or more shifted by 24 would not fit a signed
  // int.
  return (static_cast<uint32_t>(source[0]) << 24) | (static_cast<uint32_t>(source[1]) << 16) |
         (static_cast<uint32_t>(source[2]) << 8) | source[3];
}

// The type must carry the echo bit, but its lower bits are not compared with the request's. The
// status byte plays no part, so a reply matches whatever status it reports. Both buffers need at
// least five readable bytes.
bool COrvaneHidParser::IsReplyTo(const uint8_t* reply, const uint8_t* request) {
  return (reply[HidPacket::kType] & PAC_ECHO) != 0 && reply[HidPacket::kCode] == request[HidPacket::kCode] &&
         reply[HidPacket::kSubCodeHigh] == request[HidPacket::kSubCodeHigh] &&
         reply[HidPacket::kSubCodeLow] == request[HidPacket::kSubCodeLow];
}
