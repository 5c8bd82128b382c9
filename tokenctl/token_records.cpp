/*
 * Holds the process-wide token table and picks the serial number and name out of TokenInfoData.
 */
#include "tokenctl/token_records.h"

#include <algorithm>

namespace tokenctl {

std::array<TokenRecord, kMaxTokens>& tokenRecords() {
  static std::array<TokenRecord, kMaxTokens> records;
  return records;
}

void resetTokenRecords() { tokenRecords().fill(TokenRecord{}); }

bool listedToken(int32_t token) {
  return token >= 0 && token < kMaxTokens && tokenRecords()[static_cast<size_t>(token)].listed();
}

CardSerial cardSerialOf(const uint8_t* tokenInfo, size_t length) {
  CardSerial serial{};
  if (length >= kCardSerialOffset + serial.size()) std::copy_n(tokenInfo + kCardSerialOffset, serial.size(), serial.begin());
  return serial;
}

bool sameCardSerial(const TokenRecord& record, const uint8_t* tokenInfo, size_t length) {
  // The length is tested first because short data yield a zero serial, which would match a record
  // whose serial is still zeros.
  return length >= kCardSerialOffset + record.serial.size() && cardSerialOf(tokenInfo, length) == record.serial;
}

std::string tokenDisplayName(const uint8_t* tokenInfo, size_t length, int tokenNumber) {
  std::string name;
  const size_t field = std::min(length, kTokenNameField);
  // "PAXEL A" with token number 3 becomes "PAXEL 3"; an empty field leaves just the blank and the
  // number.
  for (size_t i = 0; i < field && tokenInfo[i] != ' ' && tokenInfo[i] != '\0'; ++i) {
    name.push_back(static_cast<char>(tokenInfo[i]));
  }
  return name + ' ' + std::to_string(tokenNumber);
}

}  // namespace tokenctl
