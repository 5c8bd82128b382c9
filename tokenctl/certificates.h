// Certificates and R values of the key slots, behind the S_ certificate
// exports; also used by S_GetTokenInfo (free space from the list).
#pragma once
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

// Selects F8(fileNumber) and reads `length` bytes with READ BINARY in
// 200-byte chunks; a remainder of exactly 52 bytes after the first chunk is
// asked as 53 and the extra byte dropped. A chunk without bytes ends the
// read with 0xFC4.
S_RESULT TOOL_ReadFile(uint8_t fileNumber, size_t length, uint8_t* out);

// The slots with a non-zero kind byte and their certificate lengths, in slot
// order (cached until the next connection, commit or deletion).
S_RESULT getCertificateList(int32_t* count, int32_t index[7], int32_t length[7]);
S_RESULT getCertificate(int slot, uint8_t* certificate);
S_RESULT getCertificateR(int slot, uint8_t* r);
S_RESULT putCertificateR(int slot, const uint8_t* r);
S_RESULT pushCertificate(int slot, const uint8_t* certificate, int32_t length, const uint8_t* r, int32_t* slotOut);
S_RESULT deleteCertificate(int slot);

}  // namespace tokenctl
