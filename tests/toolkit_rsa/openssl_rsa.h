// OpenSSL's RSA as the reference for the toolkit's: key conversion both
// ways, PKCS#1 DER, and one-shot operations with explicit padding.
#pragma once
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/rsa/rsa_keys.h"

namespace toolkit_test {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Owns a toolkit key pair (freed with the toolkit's free functions).
struct ToolkitKeys {
  QVRsaPrivateKey priv{};
  QVRsaPublicKey pub{};
  ToolkitKeys() = default;
  ToolkitKeys(const ToolkitKeys&) = delete;
  ToolkitKeys& operator=(const ToolkitKeys&) = delete;
  ~ToolkitKeys() {
    QVRsa_FreePrivateKey(&priv);
    QVRsa_FreePublicKey(&pub);
  }
};

Pkey opensslGenerate(int bits);
Pkey toOpenSsl(const QVRsaPrivateKey& key);
void fromOpenSsl(EVP_PKEY* pkey, ToolkitKeys& out);
// RSAPublicKey or RSAPrivateKey DER as OpenSSL writes it.
std::vector<uint8_t> opensslPkcs1Der(EVP_PKEY* pkey, bool privateKey);
// EVP_PKEY_check and EVP_PKEY_pairwise_check together.
bool opensslKeyCheck(EVP_PKEY* pkey);

struct RsaOptions {
  int padding;                 // RSA_PKCS1_PADDING, RSA_PKCS1_OAEP_PADDING, RSA_PKCS1_PSS_PADDING, RSA_NO_PADDING
  const char* digest = nullptr;  // signatures, OAEP
  const char* mgfDigest = nullptr;
  int saltLength = 0;
  std::vector<uint8_t> label{};
};

std::vector<uint8_t> opensslSign(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& digestOrBlock);
bool opensslVerify(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& signature,
                   const std::vector<uint8_t>& digest);
std::vector<uint8_t> opensslEncrypt(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& message);
std::vector<uint8_t> opensslDecrypt(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& ciphertext);
std::vector<uint8_t> opensslDigest(const char* name, const std::vector<uint8_t>& data);

}  // namespace toolkit_test
