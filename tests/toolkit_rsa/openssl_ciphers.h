// OpenSSL's SEED (legacy provider) and ARIA in a private library context, as
// the reference for the toolkit's ciphers.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit_test {

// Fetches by name ("SEED-CBC", "ARIA-128-CTR", ...); null when unavailable.
const EVP_CIPHER* opensslCipher(const std::string& name);

// One-shot OpenSSL encryption or decryption; `pad` selects PKCS#7 padding.
std::vector<uint8_t> opensslCrypt(const std::string& name, bool encrypt, bool pad, const std::vector<uint8_t>& key,
                                  const std::vector<uint8_t>& iv, const std::vector<uint8_t>& data);

}  // namespace toolkit_test
