/*
 * Converts between bytes and hex text, reads numeric control values and wipes strings inside JSON.
 * Both decoders share one template, so secret text is decoded straight into SecureBytes without an
 * ordinary buffer in between.
 */
#include "emulator/card/hex.h"

#include <stdexcept>

namespace emu {
namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename Out>
Out parse(const std::string& text) {
  Out out;
  // -1 means no digit is waiting; otherwise this is the first half of a byte. Separators are
  // skipped before that is considered, so "69:85" gives 69 85.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    const int v = nibble(c);
    if (v < 0) throw std::invalid_argument("not hex text");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

}  // namespace

std::string toHex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

Bytes fromHex(const std::string& text) { return parse<Bytes>(text); }
plat::SecureBytes fromHexSecure(const std::string& text) { return parse<plat::SecureBytes>(text); }

uint32_t jsonValue(const nlohmann::json& value) {
  if (value.is_number_unsigned() || value.is_number_integer()) {
    // An unsigned number above the int64 range turns negative here and is refused by the same
    // check.
    const auto v = value.get<int64_t>();
    if (v < 0 || v > 0xFFFFFFFF) throw std::invalid_argument("value out of range");
    return static_cast<uint32_t>(v);
  }
  if (!value.is_string()) throw std::invalid_argument("expected a number or hex text");
  std::string text = value.get<std::string>();
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
  // Eight digits fill 32 bits exactly. Text is always read as hex, so "6985" gives 0x6985 (27013),
  // while the JSON number 6985 stays decimal.
  if (text.empty() || text.size() > 8) throw std::invalid_argument("bad hex value");
  uint32_t v = 0;
  for (char c : text) {
    const int n = nibble(c);
    if (n < 0) throw std::invalid_argument("bad hex value");
    v = v << 4 | static_cast<uint32_t>(n);
  }
  return v;
}

void wipeStrings(nlohmann::json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    // Zeroed before clear, which only resets the length and would leave the characters in memory.
    // The reference reaches the stored string, not a copy. Object member names are not touched.
    plat::secureZero(text.data(), text.size());
    text.clear();
  } else if (value.is_structured()) {
    for (auto& member : value) wipeStrings(member);
  }
}

}  // namespace emu
