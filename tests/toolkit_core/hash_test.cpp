// The hash cores against OpenSSL (and HAS-160 against librhash and its
// published vectors), over a table of lengths fed in a table of splits.
#include <openssl/evp.h>
#include <rhash.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/internal/endian.h"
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

// The message as the algorithm pads it: 0x80, zeros, then the bit count in
// the last eighth of the final block, big-endian (little-endian for
// HAS-160). Only the low 64 bits of a 128-bit count can be set.
std::vector<uint8_t> padded(const std::vector<uint8_t>& m, uint64_t bits, size_t blockSize, bool littleEndianCount) {
  const size_t countBytes = blockSize / 8;
  std::vector<uint8_t> p(m);
  p.push_back(0x80);
  while ((p.size() + countBytes) % blockSize != 0) p.push_back(0);
  for (size_t i = 0; i < countBytes; ++i) {
    const size_t shift = 8 * (littleEndianCount ? i : countBytes - 1 - i);
    p.push_back(shift < 64 ? uint8_t(bits >> shift) : 0);
  }
  return p;
}

template <typename Word>
std::vector<uint8_t> bigEndian(const std::vector<Word>& words) {
  std::vector<uint8_t> out;
  for (Word w : words) {
    for (int shift = 8 * int(sizeof(Word)) - 8; shift >= 0; shift -= 8) out.push_back(uint8_t(w >> shift));
  }
  return out;
}

std::vector<uint8_t> littleEndian(const uint32_t (&words)[5]) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(w >> shift));
  }
  return out;
}

// FIPS 180-4 initial hash values.
const uint32_t kSha256Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
const uint64_t kSha512Initial[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                    0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                    0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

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

// Each compression function, portable and chosen, over a whole padded
// message from the initial chaining values gives the reference digest. The
// portable run chooses the portable code too, so the reference is what
// checks it there.
TEST(Hash, PortableAndDispatchedCompressionGiveReferenceDigest) {
  auto m = message(64 * 9 - 20);
  const auto expected = [&](int alg) { return hex(reference(alg, m)); };
  for (const qv::ShaCompressors* c : {&qv::shaPortable(), &qv::shaDispatch()}) {
    const auto p64 = padded(m, m.size() * 8, 64, false);
    std::vector<uint32_t> s1(qv::kSha1InitialState, qv::kSha1InitialState + 5);
    c->sha1(s1.data(), p64.data(), p64.size() / 64);
    EXPECT_EQ(hex(bigEndian(s1)), expected(QV_HASH_SHA1)) << c->name;
    std::vector<uint32_t> s2(std::begin(kSha256Initial), std::end(kSha256Initial));
    c->sha256(s2.data(), p64.data(), p64.size() / 64);
    EXPECT_EQ(hex(bigEndian(s2)), expected(QV_HASH_SHA256)) << c->name;
    const auto p128 = padded(m, m.size() * 8, 128, false);
    std::vector<uint64_t> s3(std::begin(kSha512Initial), std::end(kSha512Initial));
    c->sha512(s3.data(), p128.data(), p128.size() / 128);
    EXPECT_EQ(hex(bigEndian(s3)), expected(QV_HASH_SHA512)) << c->name;
    const auto pLe = padded(m, m.size() * 8, 64, true);
    uint32_t s4[5];
    std::copy(qv::kSha1InitialState, qv::kSha1InitialState + 5, s4);
    c->has160(s4, pLe.data(), pLe.size() / 64);
    EXPECT_EQ(hex(littleEndian(s4)), expected(QV_HASH_HAS160)) << c->name;
  }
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

// A context seeded a few bytes short of a bit count that needs the high
// word: the count carries, and the final block encodes both words. The
// digest is checked against the compression function run over the seeded
// chaining values, the bytes still buffered, the new bytes and the padding.
TEST(Hash, Has160BitLengthCarriesIntoHighWord) {
  struct Case {
    uint32_t low, high;  // the seeded bit count
    size_t length;       // bytes then added, in two updates
    uint32_t lowAfter, highAfter;
  } cases[] = {
      {0xFFFFFE00u, 0, 74, 80, 1},           // whole blocks so far; carry in mid-block
      {0xFFFFFFB0u, 0, 10, 0, 1},            // 54 bytes buffered; ends exactly at 2^32 bits
      {0xFFFFFFF8u, 0, 1, 0, 1},             // 63 bytes buffered; one byte carries
      {0xFFFFFE00u, 1, 124, 0x1E0u, 2},      // high word already set; padding takes two blocks
      {0xFFFFFE00u, 0x7FFFFFFFu, 64, 0, 0x80000000u},
  };
  for (const auto& c : cases) {
    QVHas160Context ours;
    QVHas160_Starts(&ours);
    for (int i = 0; i < 5; ++i) ours.state[i] = 0x9e3779b9u * uint32_t(i + 1);
    ours.bitLength[0] = c.low;
    ours.bitLength[1] = c.high;
    const size_t buffered = (c.low >> 3) & 63;
    for (size_t i = 0; i < buffered; ++i) ours.block[i] = uint8_t(0xc3 ^ i);
    const auto m = message(c.length);
    std::vector<uint8_t> rest(ours.block, ours.block + buffered);
    rest.insert(rest.end(), m.begin(), m.end());
    uint32_t state[5];
    std::copy(ours.state, ours.state + 5, state);

    ASSERT_EQ(QVHas160_Update(&ours, m.data(), c.length / 2), 0);
    ASSERT_EQ(QVHas160_Update(&ours, m.data() + c.length / 2, c.length - c.length / 2), 0);
    EXPECT_EQ(ours.bitLength[0], c.lowAfter) << std::hex << c.low << " + " << c.length;
    EXPECT_EQ(ours.bitLength[1], c.highAfter) << std::hex << c.low << " + " << c.length;
    uint8_t digest[20];
    ASSERT_EQ(QVHas160_Final(&ours, digest), 0);

    const auto p = padded(rest, uint64_t(c.highAfter) << 32 | c.lowAfter, 64, true);
    qv::has160CompressPortable(state, p.data(), p.size() / 64);
    EXPECT_EQ(hex(std::vector<uint8_t>(digest, digest + 20)), hex(littleEndian(state)))
        << std::hex << c.low << " + " << c.length;
  }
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
