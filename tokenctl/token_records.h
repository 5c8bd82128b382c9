// The token list: one record per token number 0..15, filled by
// S_GetTokenList in listing order and connected by S_OpenSession.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tokenctl/s_result.h"

namespace tokenctl {

inline constexpr const char* kTokenModel = "Lumora Paxel";
// S_GetTokenList's answer to a size query.
constexpr int32_t kTokenListSize = 256;
constexpr size_t kTokenNameField = 32;  // TokenInfoData bytes 0..31
constexpr size_t kTokenInfoCsnOffset = 80;  // TokenInfoData bytes 80..87: the card serial number
constexpr size_t kTokenInfoCsnLength = 8;

struct TokenRecord {
  std::string displayName;
  std::string model;        // kTokenModel once listed
  int deviceIndex = -1;     // the HID device the token was listed on
  int connectionIndex = 0;  // hCard: the device it is connected on
  bool connected = false;
  // The connection was lost to a failed HID exchange; it comes back only to
  // the token with this card serial number (read when the token was listed).
  bool dropped = false;
  std::array<uint8_t, kTokenInfoCsnLength> csn{};

  bool listed() const { return !model.empty(); }
};

std::array<TokenRecord, kMaxTokens>& tokenRecords();
void resetTokenRecords();

// The token's name (TokenInfoData bytes 0..31 up to the first blank or NUL),
// a blank and the token number in decimal.
// Keeps the card serial number of the listed token's TokenInfoData.
void rememberCsn(TokenRecord& record, const uint8_t* tokenInfo, size_t length);
// True when the TokenInfoData carries the record's card serial number.
bool sameCsn(const TokenRecord& record, const uint8_t* tokenInfo, size_t length);

std::string tokenDisplayName(const uint8_t* tokenInfo, size_t length, int tokenNumber);

}  // namespace tokenctl
