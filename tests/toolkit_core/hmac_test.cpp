// HMAC against the RFC 2202 and RFC 4231 vectors and against OpenSSL over
// key lengths around the block size.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "crypto/hmac.h"
#include "startup_fixture.h"

namespace {

// Takes two digits at a time, so "b617" becomes the bytes 0xb6 and 0x17. An odd last digit is
// dropped, and std::stoi throws if a pair does not start with a hex digit.
std::vector<uint8_t> unhex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// One-shot MAC used by the tests below. A requested length of 0 asks for the full digest, so the
// result's size also shows what length the call reported.
std::vector<uint8_t> mac(int hash, const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
                         size_t requested = 0) {
  // 64 bytes hold the longest digest used here, SHA-512's.
  std::vector<uint8_t> out(64);
  // In and out: the wanted length goes in, the length written comes back and trims the buffer.
  size_t length = requested;
  EXPECT_EQ(QVHmac_Compute(hash, key.data(), key.size(), data.data(), data.size(), out.data(), &length), 0);
  out.resize(length);
  return out;
}

// The expected hex also labels a failing case in the output.
struct RfcVector {
  int hash;
  std::vector<uint8_t> key;
  std::vector<uint8_t> data;
  const char* expected;
};

TEST(Hmac, RfcVectors) {
  // The 131-byte key exceeds both block sizes, 64 and 128, so HMAC hashes it first. For SHA-1,
  // with 64-byte blocks, 80 bytes are enough.
  const std::vector<uint8_t> key20(20, 0x0b), key131(131, 0xaa), keyAa80(80, 0xaa);
  const auto hiThere = bytes("Hi There");
  const auto jefe = bytes("Jefe");
  const auto what = bytes("what do ya want for nothing?");
  const auto bigKeyText = bytes("Test Using Larger Than Block-Size Key - Hash Key First");
  const RfcVector vectors[] = {
      // RFC 2202
      {QV_HASH_SHA1, key20, hiThere, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {QV_HASH_SHA1, jefe, what, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {QV_HASH_SHA1, keyAa80, bigKeyText, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      // RFC 4231 cases 1, 2 and 6
      {QV_HASH_SHA224, key20, hiThere, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
      {QV_HASH_SHA256, key20, hiThere, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {QV_HASH_SHA384, key20, hiThere,
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {QV_HASH_SHA512, key20, hiThere,
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f"
       "1702e696c203a126854"},
      {QV_HASH_SHA256, jefe, what, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {QV_HASH_SHA512, jefe, what,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4"
       "b636e070a38bce737"},
      {QV_HASH_SHA224, key131, bigKeyText, "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
      {QV_HASH_SHA256, key131, bigKeyText, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {QV_HASH_SHA384, key131, bigKeyText,
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
      {QV_HASH_SHA512, key131, bigKeyText,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0a"
       "ec8b915a985d786598"},
  };
  for (const RfcVector& v : vectors) EXPECT_EQ(mac(v.hash, v.key, v.data), unhex(v.expected)) << v.expected;
}

TEST(Hmac, AgreesWithOpenSslAroundTheBlockSize) {
  struct {
    int hash;
    const EVP_MD* md;
  } hashes[] = {{QV_HASH_SHA1, EVP_sha1()},     {QV_HASH_SHA224, EVP_sha224()}, {QV_HASH_SHA256, EVP_sha256()},
                {QV_HASH_SHA384, EVP_sha384()}, {QV_HASH_SHA512, EVP_sha512()}};
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3);
  for (const auto& h : hashes) {
    // A key of exactly one block is used as it is and one byte more is hashed first, so each block
    // size is tried one below, equal and one above: 63, 64, 65 and 127, 128, 129.
    for (size_t keyLength : {0, 1, 63, 64, 65, 127, 128, 129, 300}) {
      std::vector<uint8_t> key(keyLength);
      // Counting from 1 keeps keys of up to 255 bytes free of zeros. HMAC pads short keys with
      // zeros, so a lost zero byte at the end would go unnoticed.
      for (size_t i = 0; i < keyLength; ++i) key[i] = uint8_t(i + 1);
      uint8_t expected[64];
      unsigned expectedLength = 0;
      HMAC(h.md, key.data(), int(key.size()), data.data(), data.size(), expected, &expectedLength);
      EXPECT_EQ(mac(h.hash, key, data), std::vector<uint8_t>(expected, expected + expectedLength))
          << "hash " << h.hash << " key " << keyLength;
    }
  }
}

TEST(Hmac, StreamingLengthRulesAndErrors) {
  const std::vector<uint8_t> key(32, 7), data = bytes("streamed in three pieces");
  QVHmacContext ctx;
  ASSERT_EQ(QVHmac_Init(&ctx, QV_HASH_SHA256, key.data(), key.size()), 0);
  ASSERT_EQ(QVHmac_Update(&ctx, data.data(), 5), 0);
  ASSERT_EQ(QVHmac_Update(&ctx, data.data() + 5, 10), 0);
  // The 24 bytes go in as 5, 10 and 9.
  ASSERT_EQ(QVHmac_Update(&ctx, data.data() + 15, data.size() - 15), 0);
  uint8_t out[64];
  // Asks for a truncated MAC, which must be the first 10 bytes of the full one.
  size_t length = 10;
  ASSERT_EQ(QVHmac_Final(&ctx, out, &length), 0);
  EXPECT_EQ(length, 10u);
  auto whole = mac(QV_HASH_SHA256, key, data);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(whole.begin(), whole.begin() + 10));
  // A request above the digest size is cut to it: 100 gives 32 for SHA-256.
  EXPECT_EQ(mac(QV_HASH_SHA256, key, data, 100).size(), 32u);
  // Finished contexts hold nothing: pads and states are wiped.
  EXPECT_EQ(ctx.inner.state, nullptr);
  EXPECT_EQ(ctx.outer.state, nullptr);
  // ASSERT stops at the first byte that is not zero instead of reporting each one.
  for (uint8_t b : ctx.innerPad) ASSERT_EQ(b, 0);

  // Unknown ids give 12 here, while QVHash_Digest answers 202 for the same ids. In this test 202
  // means a known hash that the mode forbids.
  EXPECT_EQ(QVHmac_Init(&ctx, 9, key.data(), key.size()), 12);
  EXPECT_EQ(QVHmac_Init(&ctx, 2, key.data(), key.size()), 12);
  // Final wiped the context above, so it needs a new Init before the null output can be tried.
  ASSERT_EQ(QVHmac_Init(&ctx, QV_HASH_SHA256, key.data(), key.size()), 0);
  EXPECT_EQ(QVHmac_Final(&ctx, nullptr, &length), 11);

  // Non-approved hashes need the flag.
  QVCrypto_SetNonApprovedMode(0);
  EXPECT_EQ(QVHmac_Init(&ctx, QV_HASH_SHA1, key.data(), key.size()), 202);
  EXPECT_EQ(QVHmac_Init(&ctx, QV_HASH_HAS160, key.data(), key.size()), 202);
  // The setting takes no context and outlives this test. The SHA-1 cases above need it on, so it
  // must not stay at 0.
  QVCrypto_SetNonApprovedMode(1);
  ASSERT_EQ(QVHmac_Init(&ctx, QV_HASH_HAS160, key.data(), key.size()), 0);
  // This context was started but never finished, so Clear ends it in place of Final.
  QVHmac_Clear(&ctx);
}

}  // namespace
