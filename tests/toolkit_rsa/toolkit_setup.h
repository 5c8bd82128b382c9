// Brings the crypto module up the way the PKCS#11 module's load does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace toolkit_test {

void startToolkit();

std::vector<uint8_t> hex(const std::string& text);
// n bytes of a fixed pattern; data() is never null, even for n = 0 (the
// cipher engine refuses a null input).
std::vector<uint8_t> pattern(size_t n);
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const std::vector<uint8_t>& v) { return toHex(v.data(), v.size()); }

}  // namespace toolkit_test
