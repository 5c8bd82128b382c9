// SEED and ARIA against their published vectors, through the engine in ECB.
#include <gtest/gtest.h>

#include "crypto/cipher/aria.h"
#include "crypto/cipher/cipher_engine.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

using toolkit_test::hex;
using toolkit_test::toHex;

namespace {

// A known answer, with key and blocks as hex text. The test compares plain and cipher as strings
// with toHex output, so new rows must use the same letter case.
struct Vector {
  const char* name;
  int32_t id;
  const char* key;
  // Exactly one block, 32 hex digits, because the test passes a fixed length of 16.
  const char* plain;
  const char* cipher;
};

const Vector kVectors[] = {
    {"seed-1", QVCIPHER_SEED, "00000000000000000000000000000000", "000102030405060708090a0b0c0d0e0f",
     "5ebac6e0054e166819aff1cc6d346cdb"},
    {"seed-2", QVCIPHER_SEED, "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "c11f22f20140505084483597e4370f43"},
    {"seed-3", QVCIPHER_SEED, "4706480851e61be85d74bfb3fd956185", "83a2f8a288641fb9a4e9a5cc2f131c7d",
     "ee54d13ebcae706d226bc3142cd40d4a"},
    {"seed-4", QVCIPHER_SEED, "28dbc3bc49ffd87dcfa509b11d422be7", "b41e6be2eba84a148e2eed84593c5ec7",
     "9b9b7bfcd1813cb95d0b3618f40f5122"},
    {"aria-128", QVCIPHER_ARIA128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "d718fbd6ab644c739da95f3be6451778"},
    {"aria-192", QVCIPHER_ARIA192, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "26449c1805dbe7aa25a468ce263a9e79"},
    {"aria-256", QVCIPHER_ARIA256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
    // The key length, not the id, picks the ARIA variant.
    {"aria-256-as-id-4", QVCIPHER_ARIA128, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
};

class CipherVectors : public ::testing::TestWithParam<Vector> {
 protected:
  // Runs once, before the first vector, rather than once for each vector.
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
};

TEST_P(CipherVectors, EncryptsAndDecryptsInEcb) {
  const Vector& v = GetParam();
  const auto key = hex(v.key), plain = hex(v.plain);
  QVCipherParams params{};
  params.mode = QVMODE_ECB;
  params.padding = QVPAD_NONE;
  uint8_t out[32];
  int32_t outLength = 0;
  // ASSERT rather than EXPECT, since out is the input of the decryption below and would be
  // uninitialised after a failure.
  ASSERT_EQ(0, QVCipher_Encrypt(out, &outLength, plain.data(), 16, key.data(), int32_t(key.size()), v.id, &params));
  // Comparing text checks the length too: any outLength other than 16 gives a string that is not
  // 32 digits long.
  EXPECT_EQ(v.cipher, toHex(out, size_t(outLength)));
  uint8_t back[32];
  int32_t backLength = 0;
  ASSERT_EQ(0, QVCipher_Decrypt(back, &backLength, out, 16, key.data(), int32_t(key.size()), v.id, &params));
  EXPECT_EQ(v.plain, toHex(back, size_t(backLength)));
}

INSTANTIATE_TEST_SUITE_P(Published, CipherVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in parameter
                           // names, so "aria-256-as-id-4" is listed as "aria_256_as_id_4". Names
                           // must stay distinct after this change.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(AriaKeySetup, RefusesShortKeysWhenCalledDirectly) {
  QVAriaSchedule schedule{};
  // One byte short of the smallest ARIA key, 16 bytes. The call goes to the key setup itself,
  // without the engine in between, and must return 403.
  const uint8_t key[15] = {};
  EXPECT_EQ(403, QVAria_SetKey(&schedule, key, 15, 0));
}

}  // namespace
