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
constexpr size_t kCardSerialOffset = 80;  // TokenInfoData bytes 80..87

// The card serial number: what tells one token from another.
using CardSerial = std::array<uint8_t, 8>;

struct TokenRecord {
  std::string displayName;
  std::string model;        // kTokenModel once listed
  int deviceIndex = -1;     // the HID device the token was listed on
  int connectionIndex = 0;  // hCard: the device it is connected on
  bool connected = false;
  // The connection was lost to a failed HID exchange; it comes back only to
  // the token with the same card serial number.
  bool dropped = false;
  CardSerial serial{};      // from the listing's TokenInfoData

  bool listed() const { return !model.empty(); }
};

std::array<TokenRecord, kMaxTokens>& tokenRecords();
void resetTokenRecords();

// True for a token number that S_GetTokenList has listed.
bool listedToken(int32_t token);

// The card serial number in TokenInfoData (zeros when the data stop short).
CardSerial cardSerialOf(const uint8_t* tokenInfo, size_t length);

// True when the TokenInfoData carries the record's card serial number.
bool sameCardSerial(const TokenRecord& record, const uint8_t* tokenInfo, size_t length);

// The token's name (TokenInfoData bytes 0..31 up to the first blank or NUL),
// a blank and the token number in decimal.
std::string tokenDisplayName(const uint8_t* tokenInfo, size_t length, int tokenNumber);

}  // namespace tokenctl
