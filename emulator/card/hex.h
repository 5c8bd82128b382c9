// Hex text for the trace, the saved state and the control requests.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/card/apdu.h"
#include "platform/secure.h"

namespace emu {

std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

// Upper or lower case, blanks allowed between bytes; throws
// std::invalid_argument on anything else.
Bytes fromHex(const std::string& text);
plat::SecureBytes fromHexSecure(const std::string& text);

// Zeroes every string in `value` (the saved state holds the PIN and the
// keys as hex) and empties them.
void wipeStrings(nlohmann::json& value);

// A control value given as a JSON number or as hex text ("6985", "0x6985").
uint32_t jsonValue(const nlohmann::json& value);

}  // namespace emu
