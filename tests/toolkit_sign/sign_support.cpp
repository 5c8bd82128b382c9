/*
 * Supplies the table of signature families and turns an entry into usable keys and parameters. A
 * test picks a family, load() fills a KeyPair from either a shared RSA test key or a KCDSA
 * known-answer case, and params() then builds the argument for signing or verifying. Loading must
 * come first, because the KCDSA parameters point into the pair.
 */
#include "tests/toolkit_sign/sign_support.h"

#include <gtest/gtest.h>

namespace sign_test {

// Tests pick entries by index, such as 1, 4 and 9, so the order matters and new families belong at
// the end.
const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"PKCS#1 v1.5 SHA-1 1024", QV_SIGN_RSA_PKCS1_V15, 1024, QV_HASH_SHA1, 0, 0, nullptr, "sha1"},
      {"PKCS#1 v1.5 SHA-256 2048", QV_SIGN_RSA_PKCS1_V15, 2048, QV_HASH_SHA256, 0, 0, nullptr, "sha256"},
      {"PKCS#1 v1.5 SHA-384 2048", QV_SIGN_RSA_PKCS1_V15, 2048, QV_HASH_SHA384, 0, 0, nullptr, "sha384"},
      {"PKCS#1 v1.5 SHA-512 1024", QV_SIGN_RSA_PKCS1_V15, 1024, QV_HASH_SHA512, 0, 0, nullptr, "sha512"},
      {"PSS SHA-256 MGF1 SHA-256 salt 32 2048", QV_SIGN_RSA_PSS, 2048, QV_HASH_SHA256, QV_HASH_SHA256, 32, nullptr,
       "sha256"},
      {"PSS SHA-1 MGF1 SHA-256 salt 20 1024", QV_SIGN_RSA_PSS, 1024, QV_HASH_SHA1, QV_HASH_SHA256, 20, nullptr, "sha1"},
      {"PSS SHA-512 MGF1 SHA-512 salt 0 2048", QV_SIGN_RSA_PSS, 2048, QV_HASH_SHA512, QV_HASH_SHA512, 0, nullptr,
       "sha512"},
      {"KCDSA 1024/160 HAS-160", QV_SIGN_KCDSA, 0, QV_HASH_HAS160, 0, 0, "r4-ii5-1024-160-has160", nullptr},
      {"KCDSA 2048/224 SHA-224", QV_SIGN_KCDSA, 0, QV_HASH_SHA224, 0, 0, "r4-ii1-2048-224-sha224", nullptr},
      {"KCDSA 2048/256 SHA-256", QV_SIGN_KCDSA, 0, QV_HASH_SHA256, 0, 0, "r4-ii3-2048-256-sha256", nullptr},
  };
  return all;
}

// The result borrows the key and, for KCDSA, the pair's domainParams buffer, so the pair must
// outlive it. The key is passed in so that either half, or an external container, can be used.
QVSignParams KeyPair::params(const Family& f, QVKey* key) const {
  QVSignParams p{};
  p.scheme = f.scheme;
  p.key = key;
  switch (f.scheme) {
    case QV_SIGN_RSA_PKCS1_V15: p.pkcs1Hash = f.hash; break;
    case QV_SIGN_RSA_PSS:
      p.pssHash = f.hash;
      p.pssMgfHash = f.mgfHash;
      p.pssSaltLength = f.saltLength;
      break;
    default:
      p.kcdsaHash = f.hash;
      p.kcdsaParams = domainParams.data();
      p.kcdsaParamsLength = int32_t(domainParams.size());
  }
  return p;
}

void load(const Family& f, KeyPair& out) {
  Bytes privDer, pubDer;
  int32_t privKind, pubKind;
  // A case name marks a KCDSA family; without one, bits selects the RSA key.
  if (f.kcdsaCase) {
    const kcdsa_test::Case* found = nullptr;
    for (const kcdsa_test::Case& c : kcdsa_test::vectorCases())
      if (c.text("case") == f.kcdsaCase) found = &c;
    ASSERT_NE(nullptr, found) << f.kcdsaCase;
    privDer = found->bytes("x_der");
    pubDer = found->bytes("y_der");
    out.domainParams = found->bytes("params_der");
    privKind = QV_KEY_KCDSA_PRIVATE;
    pubKind = QV_KEY_KCDSA_PUBLIC;
  } else {
    // Borrowed from the shared test keys, so KeyPair does not free it.
    out.rsa = &toolkit_test::testKey(f.bits);
    privDer = toolkit_test::opensslPkcs1Der(out.rsa->pkey.get(), true);
    pubDer = toolkit_test::opensslPkcs1Der(out.rsa->pkey.get(), false);
    privKind = QV_KEY_RSA_PRIVATE;
    pubKind = QV_KEY_RSA_PUBLIC;
  }
  // A failed assertion leaves only this function, so callers wrap load() in
  // ASSERT_NO_FATAL_FAILURE. If the public half fails, the pair's destructor still frees the
  // private one.
  ASSERT_EQ(0, QVKey_FromDer(privDer.data(), int32_t(privDer.size()), &out.priv, privKind));
  ASSERT_EQ(0, QVKey_FromDer(pubDer.data(), int32_t(pubDer.size()), &out.pub, pubKind));
}

}  // namespace sign_test
