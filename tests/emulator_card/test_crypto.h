// The host's side of the card's crypto, computed in the tests on OpenSSL
// directly, so that each expectation is worked out apart from the card.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace cardtest {

using Bytes = std::vector<uint8_t>;

// "DES-EDE-CBC", "SEED-CBC", "AES-128-CBC", "AES-128-ECB"; zero IV, no padding.
Bytes encrypt(const char* cipher, const Bytes& key, const Bytes& in);
Bytes decrypt(const char* cipher, const Bytes& key, const Bytes& in);
Bytes cmacAes(const Bytes& key, const Bytes& in);
Bytes randomBytes(size_t n);
Bytes concat(const Bytes& a, const Bytes& b);
Bytes complementOf(const Bytes& b);

struct PkeyFree {
  void operator()(EVP_PKEY* k) const;
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey generateRsa(int bits);
// From a public-key record (01, words, modulus, 4-byte exponent).
Pkey publicKeyFromRecord(const Bytes& record);
// Big-endian components, each left-padded to `width` bytes.
Bytes component(EVP_PKEY* key, const char* name, size_t width);
Bytes rawPublic(EVP_PKEY* key, const Bytes& block);
Bytes rawPrivate(EVP_PKEY* key, const Bytes& block);
Bytes encryptPkcs1(EVP_PKEY* key, const Bytes& message);
Bytes privateKeyDer(EVP_PKEY* key);

}  // namespace cardtest
