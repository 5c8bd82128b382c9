// CK_TOKEN_INFO from the token's 94-byte information record, whatever the
// token put in it: text fields blank-padded printable text, the serial
// number 16 upper-case hex digits. The first 8 input bytes are the free
// space and PIN tries the control library reported alongside.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "token/token_info.h"

namespace {

void requirePrintable(const unsigned char* field, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (field[i] < 0x20 || field[i] >= 0x7F) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int32_t freeSpace = 0, pinTries = 0;
  std::memcpy(&freeSpace, data, 4);
  std::memcpy(&pinTries, data + 4, 4);
  uint8_t record[qeln::token::kTokenInfoLength] = {};
  std::memcpy(record, data + 8, std::min<size_t>(size - 8, sizeof record));
  CK_TOKEN_INFO info;
  qeln::token::fillTokenInfo(record, freeSpace, pinTries, &info);
  requirePrintable(info.label, sizeof info.label);
  requirePrintable(info.manufacturerID, sizeof info.manufacturerID);
  requirePrintable(info.model, sizeof info.model);
  requirePrintable(info.serialNumber, sizeof info.serialNumber);
  if (std::strspn(reinterpret_cast<const char*>(info.serialNumber), "0123456789ABCDEF") != 16) abort();
  return 0;
}
