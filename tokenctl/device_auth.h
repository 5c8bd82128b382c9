// Device authentication: the host proves it knows the token's card key,
// derived from the card serial number under the master key M, by answering
// the applet's challenge; the applet's 4-byte check value proves the token
// back. Before key generation (when the status byte asks) and before token
// initialisation.
#pragma once
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

// With M and the filler F: 0, the exchange's status (0xF07 when the applet
// refuses the cryptogram), 0xF07 for a wrong check value, 0xFA0 for an
// unknown cipher id or a cipher failure.
S_RESULT TOOL_AuthenticateDevice(const uint8_t masterKey[16], const uint8_t filler[16]);

// The same with M and F from the settings.
S_RESULT TOOL_AuthenticateDevice();

}  // namespace tokenctl
