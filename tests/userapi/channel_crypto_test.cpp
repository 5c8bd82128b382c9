// AES-128, SHA-1 and SHA-256 of the user API against the FIPS example
// vectors, and the directory channel against OpenSSL's own AES.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "userapi/aes_sha.h"
#include "userapi/directory.h"

namespace {

// Checks the user API's ciphers, digests and directory-channel keys against fixed hex results and,
// for the channel, against a second computation by OpenSSL. Inputs go from hex text to bytes,
// through the routine under test, and back to hex, so that a mismatch prints readably. The channel
// tests follow the keys in order: card number to diversifier, diversifier to card key, card key
// and challenge to session key. The tests share no state.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  // Takes two digits at a time and drops an odd last one: "abc" gives the single byte 0xab. Text
  // that is not hex makes stoi throw.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes lower-case digits, high half first, so the expected strings must be lower case too: 0xa5
// becomes "a5".
std::string toHex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// OpenSSL's AES-128 without padding: ECB, or CBC from a zero IV.
std::vector<uint8_t> opensslAes(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key, const uint8_t* in,
                                size_t length) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const uint8_t iv[16] = {};
  // One block more than the input, the room OpenSSL may need for its output; the resize below cuts
  // it to what was written.
  std::vector<uint8_t> out(length + 16);
  int n = 0, tail = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0), 1);
  // With padding on, 16 bytes would encrypt to 32, and the last block read by the MAC test would
  // be padding. Without it, the length must be a multiple of 16 or the final call fails.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in, static_cast<int>(length)), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// Key, plaintext and ciphertext as hex, 16 bytes each.
struct AesVector {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

TEST(UserApiAes, Fips197VectorsBothWays) {
  const AesVector vectors[] = {
      {"FIPS-197 appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"FIPS-197 appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const AesVector& v : vectors) {
    SCOPED_TRACE(v.name);
    const auto key = hex(v.key);
    auto block = hex(v.plain);
    ASSERT_EQ(userapi::aesEncryptBlock(block.data(), key.data()), 0);
    EXPECT_EQ(toHex(block.data(), 16), v.cipher);
    // Works on the ciphertext left in `block` by the encryption above, so the two calls together
    // must restore the plaintext.
    ASSERT_EQ(userapi::aesDecryptBlock(block.data(), key.data()), 0);
    EXPECT_EQ(toHex(block.data(), 16), v.plain);
    // The single-block routine keeps nothing between calls.
    uint8_t first[16], second[16];
    const auto plain = hex(v.plain);
    ASSERT_EQ(userapi::aesEncryptCbcBlock(plain.data(), key.data(), first), 0);
    // Had the first ciphertext been kept as the chaining value, this second result would differ.
    // Both equal the plain block encryption, as CBC's first block does with a zero IV.
    ASSERT_EQ(userapi::aesEncryptCbcBlock(plain.data(), key.data(), second), 0);
    EXPECT_EQ(toHex(first, 16), v.cipher);
    EXPECT_EQ(toHex(second, 16), v.cipher);
  }
}

struct DigestVector {
  const char* name;
  std::string message;
  const char* sha1;
  const char* sha256;
};

// The 56-byte message is the edge case: 56 + 1 marker byte + 8 length bytes = 65, one more than a
// 64-byte block holds.
TEST(UserApiSha, Fips180Vectors) {
  const DigestVector vectors[] = {
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"56 bytes, padding into a second block", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const DigestVector& v : vectors) {
    SCOPED_TRACE(v.name);
    const auto* data = reinterpret_cast<const uint8_t*>(v.message.data());
    // Sized for SHA-256 and used for both digests; SHA-1 is compared over its 20 bytes only.
    uint8_t digest[32] = {};
    int length = 0;
    ASSERT_EQ(userapi::sha1Digest(data, v.message.size(), digest, &length), 0);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(toHex(digest, 20), v.sha1);
    ASSERT_EQ(userapi::sha256Digest(data, v.message.size(), digest, &length), 0);
    EXPECT_EQ(length, 32);
    EXPECT_EQ(toHex(digest, 32), v.sha256);
  }
}

TEST(UserApiChannel, KeyDerivationAgreesWithOpenSsl) {
  const auto master = hex("000102030405060708090a0b0c0d0e0f");
  const auto csn = hex("0102030405060708");
  const auto challenge = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

  // The card number followed by its bitwise complement: 01 gives fe, 08 gives f7, which fills 8
  // bytes up to one AES block.
  const userapi::Block d = userapi::diversifier(csn.data());
  EXPECT_EQ(toHex(d.data(), 16), "0102030405060708fefdfcfbfaf9f8f7");

  // The card key is the diversifier encrypted under the master key. The result can be empty, so it
  // is tested before it is read.
  const auto k1 = userapi::directoryCardKey(master.data(), csn.data());
  ASSERT_TRUE(k1);
  EXPECT_EQ(toHex(k1->data(), 16), "d65de8749d5e65a851031f8898739936");
  const auto reference1 = opensslAes(EVP_aes_128_ecb(), true, master.data(), d.data(), 16);
  EXPECT_EQ(toHex(k1->data(), 16), toHex(reference1.data(), 16));

  // The same step one level down: the challenge encrypted under the card key, so an error in k1
  // would carry into k2.
  const auto k2 = userapi::directorySessionKey(*k1, challenge.data());
  ASSERT_TRUE(k2);
  EXPECT_EQ(toHex(k2->data(), 16), "41b9f15ab7e9a6d89807dc2209d24548");
  const auto reference2 = opensslAes(EVP_aes_128_ecb(), true, k1->data(), challenge.data(), 16);
  EXPECT_EQ(toHex(k2->data(), 16), toHex(reference2.data(), 16));
}

TEST(UserApiChannel, CbcMacIsTheLastBlockOfCbcEncryption) {
  const uint8_t zeroKey[16] = {};
  uint8_t zeros[userapi::kMacInputLength] = {};
  uint8_t mac[16];
  ASSERT_EQ(userapi::aesCbcMac(zeroKey, zeros, mac), 0);
  EXPECT_EQ(toHex(mac, 16), "14f84f5e0315a24ca4c05f6e92dbdd25");
  // The sixth link of chained encryptions starting from E(0).
  uint8_t link[16] = {};
  // With all-zero data, each CBC block is just the encryption of the block before it, so six
  // encryptions in a row give the MAC of six blocks, 96 bytes.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(userapi::aesEncryptBlock(link, zeroKey), 0);
  EXPECT_EQ(toHex(link, 16), toHex(mac, 16));

  // A keyed MAC over varied data against OpenSSL's CBC.
  const auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  uint8_t input[userapi::kMacInputLength];
  // Gives 1, 8, 15 and so on, wrapping at i = 37 (260 becomes 4). Zero data cannot show whether
  // the input blocks are mixed in; this can.
  for (size_t i = 0; i < sizeof input; ++i) input[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(userapi::aesCbcMac(key.data(), input, mac), 0);
  const auto chained = opensslAes(EVP_aes_128_cbc(), true, key.data(), input, sizeof input);
  // Without padding the ciphertext is as long as the input, so its last 16 bytes belong to the
  // last input block.
  EXPECT_EQ(toHex(mac, 16), toHex(chained.data() + chained.size() - 16, 16));
}

}  // namespace
