// The signature families the QVSign tests run over, and a key pair of each
// loaded into QVKey containers.
#pragma once
#include <string>
#include <vector>

#include "crypto/key/sign.h"
#include "tests/toolkit_kcdsa/kcdsa_support.h"
#include "tests/toolkit_rsa/rsa_test_keys.h"

namespace sign_test {

using Bytes = std::vector<uint8_t>;

struct Family {
  const char* name;
  int32_t scheme;          // QVSignScheme
  int bits;                // RSA modulus bits
  int32_t hash;            // v1.5, PSS or KCDSA hash
  int32_t mgfHash;         // PSS
  int32_t saltLength;      // PSS
  const char* kcdsaCase;   // KCDSA: the known-answer case whose keys are used
  const char* opensslDigest;  // RSA: the digest's name for the openssl command
};

const std::vector<Family>& families();

// Both halves of a family's key, and the parameters that sign and verify
// with them.
struct KeyPair {
  QVKey priv{};
  QVKey pub{};
  Bytes domainParams;     // KCDSA
  toolkit_test::TestKey* rsa = nullptr;
  KeyPair() = default;
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  ~KeyPair() {
    QVKey_Free(&priv);
    QVKey_Free(&pub);
  }
  QVSignParams params(const Family& f, QVKey* key) const;
};

// Loads the pair; fails the test on any error.
void load(const Family& f, KeyPair& out);

}  // namespace sign_test
