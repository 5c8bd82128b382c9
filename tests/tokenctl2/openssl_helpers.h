// OpenSSL as the independent side of the crypto tests: block ciphers by name,
// RSA keys and their PublicKeyBlob form, decryption and verification.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tokenctl2_test {

using Bytes = std::vector<uint8_t>;

Bytes hexBytes(const std::string& text);  // spaces allowed
std::string toHex(const Bytes& bytes);
Bytes patternBytes(size_t length, uint8_t seed);

// Encryption without padding by OpenSSL cipher name ("des-ede-cbc",
// "seed-ecb", "aes-128-cbc", ...) with an all-zero IV; SEED comes from the
// legacy provider, loaded on first use.
Bytes opensslEncrypt(const char* cipher, const Bytes& key, const Bytes& in);
Bytes opensslDecrypt(const char* cipher, const Bytes& key, const Bytes& in);

// An RSA key pair.
struct RsaKey {
  explicit RsaKey(int bits);
  ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  Bytes blob() const;  // 01, words, modulus, 4-byte exponent
  Bytes modulus() const;
  Bytes exponent4() const;
  // CRT parts, each left-padded to bits/16 bytes (or their minimal form).
  Bytes crtPart(const char* name, bool padded = true) const;
  Bytes privateExponent() const;  // bits/8 bytes
  Bytes decryptPkcs1(const Bytes& block) const;
  Bytes encryptPkcs1(const Bytes& message) const;
  // The raw public operation on a block (to check a raw signature).
  Bytes rawPublic(const Bytes& block) const;
  std::string publicPem() const;

  int bits;
  EVP_PKEY* key = nullptr;
};

// Big-endian bytes of `value` from a PublicKeyBlob, as OpenSSL reads them.
EVP_PKEY* publicKeyFromBlob(const Bytes& blob);
Bytes rawPublicWith(EVP_PKEY* key, const Bytes& block);
Bytes encryptPkcs1With(EVP_PKEY* key, const Bytes& message);

// A DER certificate for `subject` with the common name `name`, issued and
// signed by `issuer`.
Bytes certificateFor(EVP_PKEY* subject, EVP_PKEY* issuer, const std::string& name);

// The EMSA-PKCS1-v1_5 block of SHA-256(message) for a k-byte modulus, and
// OpenSSL's verification of a signature over the message.
Bytes pkcs1Sha256Block(const Bytes& message, size_t k);
bool verifySha256(EVP_PKEY* key, const Bytes& message, const Bytes& signature);

}  // namespace tokenctl2_test
