/*
 * Starts the crypto module for a test and converts bytes to and from hex text, with a generator
 * for fixed input bytes.
 */
#include "tests/toolkit_rsa/toolkit_setup.h"

#include <gtest/gtest.h>

#include "crypto/module_state.h"
#include "crypto/toolkit.h"

namespace toolkit_test {

void startToolkit() {
  ASSERT_EQ(0, QVToolkit_Startup());
  ASSERT_EQ(QV_STATE_OPERATIONAL, QVCrypto_GetState());
}

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char ch : text) {
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else continue;
    // Two digits make a byte, high nibble first: "4c" gives 4 << 4 | 12 = 0x4c. An odd last digit
    // is dropped.
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(uint8_t(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

std::vector<uint8_t> pattern(size_t n) {
  // The spare byte forces an allocation, which shrinking keeps, so n = 0 still has a pointer.
  std::vector<uint8_t> v(n + 1);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 5);
  v.resize(n);
  return v;
}

std::string toHex(const uint8_t* data, size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

}  // namespace toolkit_test
