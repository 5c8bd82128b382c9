// The hash cores against OpenSSL (and HAS-160 against librhash and its
// published vectors), over a table of lengths fed in a table of splits.
#include <openssl/evp.h>
#include <rhash.h>

#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/internal/sha_dispatch.h"
#include "startup_fixture.h"

namespace {

std::vector<uint8_t> message(size_t length) {
  std::vector<uint8_t> m(length);
  for (size_t i = 0; i < length; ++i) m[i] = uint8_t(i * 131 + 7);
  return m;
}

std::vector<uint8_t> reference(int alg, const std::vector<uint8_t>& m) {
  std::vector<uint8_t> out(64);
  if (alg == QV_HASH_HAS160) {
    out.resize(20);
    rhash_msg(RHASH_HAS160, m.data(), m.size(), out.data());
    return out;
  }
  const EVP_MD* md = alg == QV_HASH_SHA1     ? EVP_sha1()
                     : alg == QV_HASH_SHA224 ? EVP_sha224()
                     : alg == QV_HASH_SHA256 ? EVP_sha256()
                     : alg == QV_HASH_SHA384 ? EVP_sha384()
                                             : EVP_sha512();
  unsigned length = 0;
  EVP_Digest(m.data(), m.size(), out.data(), &length, md, nullptr);
  out.resize(length);
  return out;
}

std::vector<uint8_t> chunked(int alg, const std::vector<uint8_t>& m, size_t chunk) {
  QVHashContext* ctx = nullptr;
  EXPECT_EQ(QVHash_NewContext(&ctx, alg), 0);
  EXPECT_EQ(QVHash_Init(ctx), 0);
  for (size_t at = 0; at < m.size(); at += chunk) {
    EXPECT_EQ(QVHash_Update(ctx, m.data() + at, std::min(chunk, m.size() - at)), 0);
  }
  std::vector<uint8_t> out(size_t(QVHash_GetDigestLength(alg)));
  EXPECT_EQ(QVHash_Final(ctx, out.data()), 0);
  QVHash_FreeContext(ctx);
  return out;
}

std::string hex(const std::vector<uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

const int kAlgs[] = {QV_HASH_SHA1, QV_HASH_SHA224, QV_HASH_SHA256, QV_HASH_SHA384, QV_HASH_SHA512, QV_HASH_HAS160};
const size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000};
const size_t kChunks[] = {1, 55, 56, 63, 64, 65, 1000};

TEST(Hash, AgreesWithReferenceForEveryLengthAndSplit) {
  for (int alg : kAlgs) {
    for (size_t length : kLengths) {
      auto m = message(length);
      auto expected = reference(alg, m);
      std::vector<uint8_t> oneShot(expected.size());
      ASSERT_EQ(QVHash_Digest(oneShot.data(), alg, m.data(), m.size()), 0);
      EXPECT_EQ(hex(oneShot), hex(expected)) << "alg " << alg << " length " << length;
      for (size_t chunk : kChunks) {
        EXPECT_EQ(hex(chunked(alg, m, chunk)), hex(expected))
            << "alg " << alg << " length " << length << " chunk " << chunk;
      }
    }
  }
}

TEST(Hash, PortableCompressionAgreesWithDispatched) {
  auto m = message(64 * 9);
  const auto& portable = qv::shaPortable();
  const auto& chosen = qv::shaDispatch();
  uint32_t a1[5] = {1, 2, 3, 4, 5}, b1[5] = {1, 2, 3, 4, 5};
  portable.sha1(a1, m.data(), 9);
  chosen.sha1(b1, m.data(), 9);
  EXPECT_EQ(0, memcmp(a1, b1, sizeof a1)) << chosen.name;
  uint32_t a2[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  portable.sha256(a2, m.data(), 9);
  chosen.sha256(b2, m.data(), 9);
  EXPECT_EQ(0, memcmp(a2, b2, sizeof a2)) << chosen.name;
  uint64_t a3[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b3[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  portable.sha512(a3, m.data(), 4);
  chosen.sha512(b3, m.data(), 4);
  EXPECT_EQ(0, memcmp(a3, b3, sizeof a3)) << chosen.name;
  uint32_t a4[5] = {1, 2, 3, 4, 5}, b4[5] = {1, 2, 3, 4, 5};
  portable.has160(a4, m.data(), 9);
  chosen.has160(b4, m.data(), 9);
  EXPECT_EQ(0, memcmp(a4, b4, sizeof a4)) << chosen.name;
}

// The vector back-ends take blocks in pairs: even and odd counts, at an
// aligned and an odd address, on every back-end this CPU runs.
TEST(Hash, EverySha512BackendAgreesWithPortable) {
  auto m = message(128 * 7 + 1);
  for (const auto& backend : qv::sha512Backends()) {
    for (size_t blocks : {0, 1, 2, 3, 4, 7}) {
      for (size_t offset : {0, 1}) {
        uint64_t expected[8], actual[8];
        for (int i = 0; i < 8; ++i) expected[i] = actual[i] = 0x0123456789abcdefULL * uint64_t(i + 1);
        qv::sha512CompressPortable(expected, m.data() + offset, blocks);
        backend.compress(actual, m.data() + offset, blocks);
        EXPECT_EQ(0, memcmp(expected, actual, sizeof actual))
            << backend.name << ", " << blocks << " blocks at offset " << offset;
      }
    }
  }
}

TEST(Hash, Has160PublishedVectors) {
  struct {
    const char* text;
    const char* digest;
  } vectors[] = {{"", "307964ef34151d37c8047adec7ab50f4ff89762d"},
                 {"abc", "975e810488cf2a3d49838478124afce4b1c78804"}};
  for (const auto& v : vectors) {
    std::vector<uint8_t> out(20);
    ASSERT_EQ(QVHash_Digest(out.data(), QV_HASH_HAS160, reinterpret_cast<const uint8_t*>(v.text), strlen(v.text)),
              0);
    EXPECT_EQ(hex(out), v.digest);
  }
}

TEST(Hash, Has160BitLengthCarriesIntoHighWord) {
  // 2^29 bytes is 2^32 bits: the count must carry into the high word.
  QVHas160Context ours;
  QVHas160_Starts(&ours);
  std::vector<uint8_t> piece(1 << 20, 0x5a);
  for (int i = 0; i < 513; ++i) ASSERT_EQ(QVHas160_Update(&ours, piece.data(), piece.size()), 0);
  EXPECT_EQ(ours.bitLength[1], 1u);
  EXPECT_EQ(ours.bitLength[0], uint32_t(1u << 23));
}

TEST(Hash, ResultRepeatsAndLaterInputIsRefused) {
  QVSha256Context ctx;
  QVSha256_Starts(&ctx, 0);
  const uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(QVSha256_Update(&ctx, abc, 3), 0);
  uint8_t first[32], second[32];
  ASSERT_EQ(QVSha256_Result(&ctx, first), 0);
  ASSERT_EQ(QVSha256_Result(&ctx, second), 0);
  EXPECT_EQ(0, memcmp(first, second, 32));
  EXPECT_EQ(QVSha256_Update(&ctx, abc, 3), 3);
  EXPECT_EQ(QVSha256_Update(&ctx, abc, 3), 3);
  EXPECT_EQ(QVSha256_Result(&ctx, second), 3);
  EXPECT_EQ(QVSha256_Update(&ctx, abc, 0), 0);  // length 0 changes nothing
}

TEST(Hash, ArgumentAndIdErrors) {
  uint8_t out[64] = {};
  EXPECT_EQ(QVHash_Digest(out, 9, out, 1), 202);
  EXPECT_EQ(QVHash_Digest(out, 2, out, 1), 202);
  EXPECT_EQ(QVHash_Digest(nullptr, QV_HASH_HAS160, out, 1), 1);
  EXPECT_EQ(QVHash_Digest(out, QV_HASH_HAS160, nullptr, 1), 1);
  EXPECT_EQ(QVHash_GetDigestLength(9), 202);
  EXPECT_EQ(QVHash_GetBlockLength(6), 128);
  EXPECT_EQ(QVHash_GetBlockLength(8), 64);
  EXPECT_EQ(QVHash_NewContext(nullptr, 5), 11);
  EXPECT_EQ(QVHash_InitContext(nullptr, 5), -1);
  QVHashContext* ctx = reinterpret_cast<QVHashContext*>(1);
  EXPECT_EQ(QVHash_NewContext(&ctx, 9), 202);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(QVHash_FreeContext(nullptr), 0);
  EXPECT_EQ(QVHash_ClearContext(nullptr), 0);
  EXPECT_EQ(QVHash_UpdateCore(out, 1, nullptr), 1);
  QVShaState bad{};
  bad.coreIndex = 7;
  EXPECT_EQ(QVHash_UpdateCore(out, 1, &bad), 4);
  EXPECT_EQ(QVHash_FinalCore(&bad, out), 4);
}

}  // namespace
