/*
 * Formats the card's raw bytes as hex and appends them to the page's two read-only texts; a second
 * call lengthens the text instead of replacing it.
 */
#include "manager/pages/basic_page.h"

#include <cstdio>
#include <string>

namespace manager {

namespace {
constexpr int kIssuerReferenceLength = 7;
constexpr int kCardSerialLength = 8;

std::string hexText(const uint8_t* bytes, int length) {
  std::string out;
  // Room for two hex digits and the terminating zero; the bytes 0A FF become "0AFF", with no
  // separator.
  char digits[3];
  for (int i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    out += digits;
  }
  return out;
}
}  // namespace

PageLayout CTabDlgBasic::layout() const {
  return {{
      {label("칩고유번호(Card Serial Number) :"), readOnly(kCardSerialNumber)},
      {label("발급자 정보(Issuer Reference Data) :"), readOnly(kIssuerReferenceData)},
  }};
}

void CTabDlgBasic::SetIssuerReferenceData(const uint8_t* bytes) {
  if (bytes == nullptr) return;
  setText(kIssuerReferenceData, text(kIssuerReferenceData) + hexText(bytes, kIssuerReferenceLength));
  refresh();
}

void CTabDlgBasic::SetCardSerialNumber(const uint8_t* bytes) {
  if (bytes == nullptr) return;
  setText(kCardSerialNumber, text(kCardSerialNumber) + hexText(bytes, kCardSerialLength));
  refresh();
}

}  // namespace manager
