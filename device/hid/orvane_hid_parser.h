// COrvaneHidParser: builds request descriptors from command ids or raw
// headers, and tells whether a reply report answers a request.
#pragma once
#include <cstdint>

#include "device/hid/hid_command_descriptor.h"
#include "device/hid/hid_protocol.h"

class COrvaneHidParser {
 public:
  // Number of bytes a raw parameter block supplies (report bytes 6..62).
  static constexpr int kRawParameterBytes = 57;

  // Clears all 70 bytes, then fills header, parameters and flags as the
  // command table says. 0, or -116 (and an all-zero descriptor) for an id
  // outside the table. `params` may be null; `length` is its size in bytes.
  int BuildCommand(HidCommandId id, const uint8_t* params, int length, HidCommandDescriptor* out) const;

  // Header = type, code, sub-code big-endian. `paramBlock`, when given, is 57
  // bytes (callers with fewer pad with zeros). Flags: receive data when a
  // destination with length > 0 is given, send data likewise for a source,
  // copy reply always. Returns 0 (-116 without an output).
  int BuildRawCommand(uint8_t type, uint8_t code, uint16_t subCode, const uint8_t* paramBlock,
                      const uint8_t* source, int sourceLength, const uint8_t* destination,
                      int destinationLength, HidCommandDescriptor* out) const;
  int BuildRawCommandEx(uint8_t type, uint8_t code, uint8_t subCodeHigh, uint8_t subCodeLow,
                        const uint8_t* paramBlock, const uint8_t* source, int sourceLength,
                        const uint8_t* destination, int destinationLength,
                        HidCommandDescriptor* out) const;

  static void PutBE32(uint32_t value, uint8_t* destination);
  static uint32_t GetBE32(const uint8_t* source);

  // A reply answers a request when its byte 1 has PAC_ECHO set and bytes 2..4
  // equal the request's. Both are whole reports (byte 0 the report id).
  static bool IsReplyTo(const uint8_t* reply, const uint8_t* request);
};
