#include "tokenctl/token_records.h"

#include <algorithm>

namespace tokenctl {

std::array<TokenRecord, kMaxTokens>& tokenRecords() {
  static std::array<TokenRecord, kMaxTokens> records;
  return records;
}

void resetTokenRecords() { tokenRecords().fill(TokenRecord{}); }

void rememberCsn(TokenRecord& record, const uint8_t* tokenInfo, size_t length) {
  record.csn.fill(0);
  if (length >= kTokenInfoCsnOffset + kTokenInfoCsnLength)
    std::copy_n(tokenInfo + kTokenInfoCsnOffset, kTokenInfoCsnLength, record.csn.begin());
}

bool sameCsn(const TokenRecord& record, const uint8_t* tokenInfo, size_t length) {
  return length >= kTokenInfoCsnOffset + kTokenInfoCsnLength &&
         std::equal(record.csn.begin(), record.csn.end(), tokenInfo + kTokenInfoCsnOffset);
}

std::string tokenDisplayName(const uint8_t* tokenInfo, size_t length, int tokenNumber) {
  std::string name;
  const size_t field = std::min(length, kTokenNameField);
  for (size_t i = 0; i < field && tokenInfo[i] != ' ' && tokenInfo[i] != '\0'; ++i) {
    name.push_back(static_cast<char>(tokenInfo[i]));
  }
  return name + ' ' + std::to_string(tokenNumber);
}

}  // namespace tokenctl
