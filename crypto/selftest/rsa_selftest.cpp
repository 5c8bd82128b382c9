// Pair-wise round trips of RSA-OAEP and RSA-PSS with the built-in key.
#include <cstring>

#include "crypto/rsa/rsa_schemes.h"
#include "crypto/selftest/selftest_key.h"
#include "crypto/status.h"

namespace {

constexpr int32_t kSha224 = 4;
const uint8_t kText[3] = {'1', '2', '3'};

// Owns both decoded keys for the length of one test. The destructor runs on every return path,
// also when decoding failed; if the private key fails, the public one is not tried and its
// zero-filled struct is still passed to the free function.
struct TestKeys {
  QVRsaPrivateKey priv{};
  QVRsaPublicKey pub{};
  bool decoded = false;
  TestKeys() {
    using namespace qvselftest;
    decoded = QVRsa_DecodePrivateKey(&priv, kTestPrivateKey, kTestPrivateKeyLength) == 0 &&
              QVRsa_DecodePublicKey(&pub, kTestPublicKey, kTestPublicKeyLength) == 0;
  }
  ~TestKeys() {
    QVRsa_FreePrivateKey(&priv);
    QVRsa_FreePublicKey(&pub);
  }
};

}  // namespace

// The seed is left null and so is random, which makes each ciphertext different; the test
// therefore compares the decrypted text and its length, not the ciphertext. The 512-byte buffers
// have room for a modulus of up to 4096 bits.
extern "C" int QVSelfTest_RsaOaep(void) {
  TestKeys keys;
  if (!keys.decoded) return QV_ERR_SELFTEST_OAEP;
  QVRsaParams p{};
  p.encryptionScheme = QVRSA_ENCRYPT_OAEP;
  p.hash = kSha224;
  p.oaepMgf = QVRSA_MGF1;
  p.oaepMgfHash = kSha224;
  p.publicKey = &keys.pub;
  p.privateKey = &keys.priv;
  uint8_t cipher[512];
  uint8_t plain[512];
  int32_t cipherLength = sizeof cipher, plainLength = sizeof plain;
  const bool ok = QVRsa_Encrypt(cipher, &cipherLength, kText, sizeof kText, &p) == 0 &&
                  QVRsa_Decrypt(plain, &plainLength, cipher, cipherLength, &p) == 0 &&
                  plainLength == int32_t(sizeof kText) && std::memcmp(plain, kText, sizeof kText) == 0;
  return ok ? QV_OK : QV_ERR_SELFTEST_OAEP;
}

// With a salt length of 0, pssSign draws no random salt and the encoded block depends only on the
// text and the parameters. Verification must use the same salt length, hence the shared p.
extern "C" int QVSelfTest_RsaPss(void) {
  TestKeys keys;
  if (!keys.decoded) return QV_ERR_SELFTEST_PSS;
  QVRsaParams p{};
  p.signatureScheme = QVRSA_SIGN_PSS;
  p.hash = kSha224;
  p.pssMgf = QVRSA_MGF1;
  p.pssMgfHash = kSha224;
  p.pssSaltLength = 0;
  p.publicKey = &keys.pub;
  p.privateKey = &keys.priv;
  uint8_t signature[512];
  int32_t signatureLength = sizeof signature;
  const bool ok = QVRsa_Sign(signature, &signatureLength, kText, sizeof kText, &p) == 0 &&
                  QVRsa_Verify(signature, signatureLength, kText, sizeof kText, &p) == 0;
  return ok ? QV_OK : QV_ERR_SELFTEST_PSS;
}
