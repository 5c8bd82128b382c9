// Known-answer tests of ARIA and SEED, which also register the two ciphers
// with the engine: a cipher is usable only after its test has run.
#include <cstring>

#include "crypto/cipher/aria.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/cipher/seed.h"
#include "crypto/status.h"

namespace {

// One test case. The arrays have fixed sizes, and the length beside each says how much counts: the
// ARIA-192 entry uses 24 of the 32 key bytes, and an ivLength of 0 means no IV.
struct CipherVector {
  int32_t id;
  int32_t mode;
  int32_t padding;
  uint8_t plain[16];
  int32_t plainLength;
  uint8_t key[32];
  int32_t keyLength;
  uint8_t iv[16];
  int32_t ivLength;
  uint8_t cipher[16];
  int32_t cipherLength;
};

// ARIA-192 and SEED (the first vector of RFC 4269), ECB, all-zero keys.
const CipherVector kVectors[] = {
    {QVCIPHER_ARIA192, QVMODE_ECB, QVPAD_NONE,
     {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, 16, {}, 24,
     {}, 0,
     {0xf7, 0xb3, 0x86, 0xec, 0x6c, 0x0e, 0x59, 0x0b, 0x29, 0x68, 0xea, 0x33, 0x31, 0xbd, 0xc2, 0xa1}, 16},
    {QVCIPHER_SEED, QVMODE_ECB, QVPAD_NONE,
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}, 16, {}, 16,
     {}, 0,
     {0x5e, 0xba, 0xc6, 0xe0, 0x05, 0x4e, 0x16, 0x68, 0x19, 0xaf, 0xf1, 0xcc, 0x6d, 0x34, 0x6c, 0xdb}, 16},
};

// Encrypts through the engine by cipher id, compares with the expected block, then decrypts that
// output and compares with the plaintext. The chain stops at the first failure, so decryption
// never sees the output of a failed encryption. Lengths are tested with >= and only the vector's
// bytes are compared.
bool knownAnswer(const CipherVector& v) {
  QVCipherParams params{};
  params.mode = v.mode;
  params.padding = v.padding;
  std::memcpy(params.iv, v.iv, sizeof v.iv);
  params.ivLength = v.ivLength;
  uint8_t out[32];
  uint8_t back[32];
  int32_t outLength = 0, backLength = 0;
  return QVCipher_Encrypt(out, &outLength, v.plain, v.plainLength, v.key, v.keyLength, v.id, &params) == 0 &&
         outLength >= v.cipherLength && std::memcmp(out, v.cipher, size_t(v.cipherLength)) == 0 &&
         QVCipher_Decrypt(back, &backLength, out, outLength, v.key, v.keyLength, v.id, &params) == 0 &&
         backLength >= v.plainLength && std::memcmp(back, v.plain, size_t(v.plainLength)) == 0;
}

}  // namespace

// Registers the ARIA ids first, because the test looks its cipher up by id. The loop needs the ids
// from ARIA128 to ARIA256 to be consecutive. Ids already registered are skipped, so a repeated run
// only repeats the test, which uses the 192-bit vector.
extern "C" int QVSelfTest_Aria(void) {
  for (int32_t id = QVCIPHER_ARIA128; id <= QVCIPHER_ARIA256; ++id) {
    if (QVCipher_IsRegistered(id)) continue;
    QVCipher_Register(id, QVAria_SetKey, QVAria_ProcessBlock);
    QVCipher_RegisterBlocks(id, QVAria_ProcessBlocks);
    QVCipher_RegisterCbcEncrypt(id, QVAria_CbcEncrypt);
  }
  return knownAnswer(kVectors[0]) ? QV_OK : QV_ERR_SELFTEST_ARIA;
}

// Works like the ARIA test with a single id: registration comes before the known answer, and a
// second call goes straight to the test.
extern "C" int QVSelfTest_Seed(void) {
  if (!QVCipher_IsRegistered(QVCIPHER_SEED)) {
    QVCipher_Register(QVCIPHER_SEED, QVSeed_SetKey, QVSeed_ProcessBlock);
    QVCipher_RegisterBlocks(QVCIPHER_SEED, QVSeed_ProcessBlocks);
    QVCipher_RegisterCbcEncrypt(QVCIPHER_SEED, QVSeed_CbcEncrypt);
  }
  return knownAnswer(kVectors[1]) ? QV_OK : QV_ERR_SELFTEST_SEED;
}
