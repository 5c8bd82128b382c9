// A cipher id with no implementation answers 406 on every path into the
// cipher engine, whatever key the caller derived for it: RC4 (id 9, whose
// 40-bit schemes bring a 5-byte key, below the engine's 8-byte minimum) and
// the empty 16-byte-block slots 0-2, through the engine's own entries and
// through the PBE, PKCS#7, PKCS#8 and PKCS#12 services.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "EncryptedData.h"
#include "crypto/cipher/cipher_engine.h"
#include "service/pbe/pbe.h"
#include "service/pkcs12/pkcs12.h"
#include "service/pkcs7/pkcs7.h"
#include "service/pkcs8/pkcs8.h"
#include "tests/toolkit_pkcs7/pkcs_test_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using namespace pkcstest;
using asn1test::Owned;

// Lives for the whole program, so the views made by passwordView stay valid after the helper that
// asked for them returns.
const std::string kPassword = "lumora-rc4";

QVBinary passwordView() {
  return QVBinary{reinterpret_cast<uint8_t*>(const_cast<char*>(kPassword.data())), int32_t(kPassword.size())};
}

// Fields not set here are zero. Every engine case shares these settings, so the cases differ only
// in direction, id, key length and mode.
QVCipherParams paramsOf(int32_t mode) {
  QVCipherParams p{};
  p.mode = mode;
  p.ivLength = 16;
  p.feedbackLength = 8;
  p.padding = QVPAD_PKCS7;
  return p;
}

// Every engine entry that sets a cipher up, with the given id and key length.
int32_t engineInit(bool decrypt, int32_t id, int32_t keyLength, int32_t mode) {
  // The array is longer than any key length the cases pass, so a short key is short only by the
  // stated length.
  const uint8_t key[32] = {1, 2, 3, 4, 5};
  const QVCipherParams params = paramsOf(mode);
  QVCipherContext context;
  const int32_t status = decrypt ? QVCipher_DecryptInit(&context, key, keyLength, id, &params)
                                 : QVCipher_EncryptInit(&context, key, keyLength, id, &params);
  // The context is cleared whatever the status, so clearing after a refused set-up is exercised
  // too. The status is saved first and returned unchanged.
  QVCipher_ClearContext(&context);
  return status;
}

int32_t engineOneShot(bool decrypt, int32_t id, int32_t keyLength) {
  const uint8_t key[32] = {1, 2, 3, 4, 5};
  const QVCipherParams params = paramsOf(QVMODE_CBC);
  // The output has room to spare: 32 bytes padded to 16-byte blocks make 48. Lack of space
  // therefore can't be the reason for a refusal.
  uint8_t in[32] = {}, out[64];
  int32_t n = 0;
  return decrypt ? QVCipher_Decrypt(out, &n, in, 32, key, keyLength, id, &params)
                 : QVCipher_Encrypt(out, &n, in, 32, key, keyLength, id, &params);
}

// A PBEParameter {8-byte salt, 2048}.
Bytes pbeParameter() {
  uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  QVBinary saltView{salt, 8};
  uint8_t der[64];
  // Goes in as the capacity of der and comes back as the number of bytes written, which bounds the
  // copy returned below.
  uint32_t length = sizeof der;
  EXPECT_EQ(QVPKCS5_EncodePbeParameter(der, &length, &saltView, nullptr, 2048), 0);
  return Bytes(der, der + length);
}

int32_t pbeEncrypt(int32_t type) {
  const Bytes data(20, 0x33);
  QVPbeParams params{};
  params.type = type;
  QVPbeResult result{};
  const int32_t status = QVPBE_Encrypt(&result, data.data(), int32_t(data.size()),
                                       reinterpret_cast<const uint8_t*>(kPassword.data()),
                                       int32_t(kPassword.size()), &params);
  // A refused encryption must leave no parameters behind. This makes the helper fit only for types
  // that are expected to fail.
  EXPECT_EQ(result.parameters, nullptr);
  QVPKCS8_FreeEncryptedPrivateKeyInfo(&result);
  return status;
}

// What an RC4 writer would have sent: the scheme, its PBEParameter and 24
// bytes of ciphertext.
int32_t pbeDecrypt(int32_t type) {
  // parameters and data are named locals because the views in input borrow their bytes until
  // QVPBE_Decrypt returns.
  Bytes parameters = pbeParameter();
  Bytes data(24, 0x5C);
  QVBinary parameterView = view(parameters);
  const QVPbeResult input{type, &parameterView, view(data)};
  // As large as the 24 bytes of input, so the buffer is not what stops the decryption.
  uint8_t out[24];
  int32_t outLength = sizeof out;
  return QVPBE_Decrypt(out, &outLength, &input, reinterpret_cast<const uint8_t*>(kPassword.data()),
                       int32_t(kPassword.size()));
}

// 20 bytes of content as EncryptedData under the code.
int32_t encryptData(int32_t code, Binary& out) {
  // Serves both directions: pkcs7Encrypt passes RC4 codes and expects a refusal, while
  // pkcs7Decrypt passes triple DES to get a well-formed message to alter.
  const Bytes content(20, 0x44);
  QVBinary in = view(content);
  const QVBinary password = passwordView();
  QVPkcs7PbeParams params{code, 0, nullptr, 0};
  return QVPKCS7_EncryptData(&out.b, &in, &password, 0, &params);
}

int32_t pkcs7Encrypt(int32_t code) {
  Binary out;
  const int32_t status = encryptData(code, out);
  // Nothing may be handed out on failure, so this helper suits refused codes only.
  EXPECT_EQ(out.b.data, nullptr);
  return status;
}

// An EncryptedData of ours under triple DES whose algorithm is then moved
// onto the RC4 scheme of the code (1.2.840.113549.1.12.1.1 or .2).
int32_t pkcs7Decrypt(int32_t code) {
  Binary out;
  EXPECT_EQ(encryptData(QV_PKCS7_SHA1_3DES, out), 0);
  Bytes der = out.bytes();
  const Bytes oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x03};
  const auto at = std::search(der.begin(), der.end(), oid.begin(), oid.end());
  EXPECT_NE(at, der.end());
  // EXPECT_NE records a failure but doesn't stop, and ASSERT_NE can't be used in a function that
  // returns a value. Without this return the write below would land past the end of der.
  if (at == der.end()) return -1;
  // Index 9 is the OID's last arc. QV_PKCS7_SHA1_RC4_128 gives 0 + 1 = 1 and QV_PKCS7_SHA1_RC4_40,
  // the next code, gives 2. Salt, iteration count and ciphertext stay as they were, and so do the
  // DER lengths.
  der[size_t(at - der.begin()) + 9] = uint8_t(code - QV_PKCS7_SHA1_RC4_128 + 1);
  Owned<EncryptedData_t> data(&asn_DEF_EncryptedData);
  QVBinary derView = view(der);
  EXPECT_EQ(QVAsn_DecodeBer(&derView, &asn_DEF_EncryptedData, data.cell()), 0);
  EncryptedData_t* cell = data.value;
  const QVBinary password = passwordView();
  Binary plain;
  return QVPKCS7_DecryptData(&plain.b, &cell, &password);
}

// A PFX of ours carrying one shrouded key under the RC4 scheme of the type.
int32_t pkcs12Import(int32_t type) {
  Bytes parameters = pbeParameter();
  Bytes data(24, 0x5C);
  QVBinary parameterView = view(parameters);
  const QVPbeResult info{type, &parameterView, view(data)};
  Binary shrouded;
  // Encoding, adding the bag and exporting are all expected to succeed with an RC4 scheme, so the
  // status returned at the end belongs to the import alone.
  EXPECT_EQ(QVPKCS8_EncodeEncryptedPrivateKeyInfo(&shrouded.b, &info), 0);
  QVPkcs12BagList bags{};
  const QVBinary password = passwordView();
  Binary pfx;
  EXPECT_EQ(QVPKCS12_AddShroudedKeyBag(&bags, 0, &shrouded.b, nullptr, nullptr), 0);
  // Export and import use the same password, since a MAC mismatch would end the import before it
  // reached the shrouded key.
  EXPECT_EQ(QVPKCS12_Export(&pfx.b, &bags, &password, 0), 0);
  QVPKCS12_FreeBags(&bags);
  QVPkcs12BagList imported{};
  const int32_t status = QVPKCS12_Import(&imported, &pfx.b, &password);
  // A failed import must leave the list empty, with no partly read bags.
  EXPECT_EQ(imported.count, 0);
  QVPKCS12_FreeBags(&imported);
  return status;
}

TEST(UnregisteredCipher, AnswersNotRegisteredOnEveryPath) {
  toolkit_test::startToolkit();
  // Preconditions for the table: if either id had an implementation, the expected status would
  // mean nothing, so the test stops here.
  ASSERT_EQ(QVCipher_IsRegistered(QVCIPHER_RC4), 0);
  ASSERT_EQ(QVCipher_IsRegistered(0), 0);
  // Key lengths of 0, 1 and 5 bytes are below the engine's minimum, yet the expected answer is
  // still the missing cipher. These cases therefore fail if a length check is moved ahead of the
  // lookup of the id.
  const struct {
    const char* path;
    // Each call is stored and run later inside the loop, so that expectations failing within a
    // helper are also reported with the path's name.
    std::function<int32_t()> run;
  } cases[] = {
      {"engine: RC4 encrypt set-up, 16-byte key", [] { return engineInit(false, QVCIPHER_RC4, 16, QVMODE_ECB); }},
      {"engine: RC4 encrypt set-up, 5-byte key", [] { return engineInit(false, QVCIPHER_RC4, 5, QVMODE_ECB); }},
      {"engine: RC4 decrypt set-up, 5-byte key", [] { return engineInit(true, QVCIPHER_RC4, 5, QVMODE_CBC); }},
      {"engine: RC4 decrypt set-up, no key bytes", [] { return engineInit(true, QVCIPHER_RC4, 0, QVMODE_OFB); }},
      {"engine: slot 0 encrypt set-up, 8-byte key", [] { return engineInit(false, 0, 8, QVMODE_CBC); }},
      {"engine: slot 2 decrypt set-up, 1-byte key", [] { return engineInit(true, 2, 1, QVMODE_CTR); }},
      {"engine: RC4 one-shot encryption, 5-byte key", [] { return engineOneShot(false, QVCIPHER_RC4, 5); }},
      {"engine: RC4 one-shot decryption, 5-byte key", [] { return engineOneShot(true, QVCIPHER_RC4, 5); }},
      {"engine: slot 1 one-shot decryption, 15-byte key", [] { return engineOneShot(true, 1, 15); }},
      {"PBE type 4 encryption", [] { return pbeEncrypt(QV_PBE_SHA1_RC4_128); }},
      {"PBE type 5 encryption", [] { return pbeEncrypt(QV_PBE_SHA1_RC4_40); }},
      {"PBE type 4 decryption", [] { return pbeDecrypt(QV_PBE_SHA1_RC4_128); }},
      {"PBE type 5 decryption", [] { return pbeDecrypt(QV_PBE_SHA1_RC4_40); }},
      {"EncryptedData code 102 encryption", [] { return pkcs7Encrypt(QV_PKCS7_SHA1_RC4_128); }},
      {"EncryptedData code 103 encryption", [] { return pkcs7Encrypt(QV_PKCS7_SHA1_RC4_40); }},
      {"EncryptedData code 102 decryption", [] { return pkcs7Decrypt(QV_PKCS7_SHA1_RC4_128); }},
      {"EncryptedData code 103 decryption", [] { return pkcs7Decrypt(QV_PKCS7_SHA1_RC4_40); }},
      {"PKCS#12 import of a type 4 shrouded key", [] { return pkcs12Import(QV_PBE_SHA1_RC4_128); }},
      {"PKCS#12 import of a type 5 shrouded key", [] { return pkcs12Import(QV_PBE_SHA1_RC4_40); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // EXPECT rather than ASSERT, so one wrong path doesn't hide the results of those after it.
    EXPECT_EQ(c.run(), QVCIPHER_NOT_REGISTERED);
  }
}

}  // namespace
