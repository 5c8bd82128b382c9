// Hash_DRBG against OpenSSL's HASH-DRBG fed the same fixed entropy, and the
// process-wide generator's rules (limits, continuous test, reseeding).
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "crypto/drbg.h"
#include "crypto/hash.h"
#include "crypto/internal/continuous_test.h"
#include "crypto/random.h"
#include "crypto/random_selftest.h"
#include "crypto/status.h"
#include "platform/random.h"
#include "startup_fixture.h"

namespace {

// Runs the toolkit's generator and OpenSSL's side by side on identical seed bytes, so that each
// block of output must match, then checks the rules around it: request limits, reseeding, the
// continuous test, the process-wide generator and the start-up statistics. The seed bytes are
// fixed patterns that differ by their starting value, which keeps a swapped entropy, nonce or
// additional input from going unnoticed. Where a test needs control over the entropy or the
// sample, it puts in its own source that counts calls.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// A reference generator made of two contexts: a TEST-RAND parent that hands out preset bytes, and
// a HASH-DRBG child that draws its entropy and nonce from it. Check ok() after construction, since
// a failed instantiation is only recorded there.
class OpenSslHashDrbg {
 public:
  OpenSslHashDrbg(const char* digest, const std::vector<uint8_t>& entropy, const std::vector<uint8_t>& nonce,
                  unsigned strength) {
    EVP_RAND* testRand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
    parent_ = EVP_RAND_CTX_new(testRand, nullptr);
    EVP_RAND_free(testRand);
    // The bytes must be in the parent before the child is instantiated, because the child fetches
    // them during that call.
    setEntropy(entropy, &nonce);
    // The parent is given strength 256 because OpenSSL refuses a child stronger than its parent,
    // and the strongest case here asks for 256.
    EVP_RAND_instantiate(parent_, 256, 0, nullptr, 0, nullptr);
    EVP_RAND* hashDrbg = EVP_RAND_fetch(nullptr, "HASH-DRBG", nullptr);
    drbg_ = EVP_RAND_CTX_new(hashDrbg, parent_);
    EVP_RAND_free(hashDrbg);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char*>(digest), 0),
                           OSSL_PARAM_construct_end()};
    // The digest has to be chosen before instantiation, which already hashes the seed into the
    // state.
    EVP_RAND_CTX_set_params(drbg_, params);
    // A non-null empty personalisation: OpenSSL otherwise adds its own.
    ok_ = EVP_RAND_instantiate(drbg_, strength, 0, reinterpret_cast<const unsigned char*>(""), 0, nullptr) == 1;
  }
  ~OpenSslHashDrbg() {
    EVP_RAND_CTX_free(drbg_);
    EVP_RAND_CTX_free(parent_);
  }
  bool ok() const { return ok_; }
  std::vector<uint8_t> generate(size_t n, const std::vector<uint8_t>& additional = {}) {
    std::vector<uint8_t> out(n);
    EXPECT_EQ(EVP_RAND_generate(drbg_, out.data(), n, 0, 0, additional.empty() ? nullptr : additional.data(),
                                additional.size()),
              1);
    return out;
  }
  // OpenSSL takes reseed entropy from its parent; given bytes would count
  // as additional input.
  void reseed(const std::vector<uint8_t>& entropy, const std::vector<uint8_t>& additional = {}) {
    // Only the entropy is replaced: a reseed uses no nonce.
    setEntropy(entropy, nullptr);
    EXPECT_EQ(EVP_RAND_reseed(drbg_, 0, nullptr, 0, additional.empty() ? nullptr : additional.data(),
                              additional.size()),
              1);
  }

 private:
  void setEntropy(const std::vector<uint8_t>& entropy, const std::vector<uint8_t>* nonce) {
    unsigned strength = 256;
    // Room for the longest list: entropy, nonce, strength and the end marker. Without a nonce the
    // end marker moves up one place.
    OSSL_PARAM params[4];
    int i = 0;
    params[i++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, const_cast<uint8_t*>(entropy.data()),
                                                    entropy.size());
    if (nonce != nullptr) {
      params[i++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE, const_cast<uint8_t*>(nonce->data()),
                                                      nonce->size());
    }
    params[i++] = OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength);
    params[i] = OSSL_PARAM_construct_end();
    EVP_RAND_CTX_set_params(parent_, params);
  }
  EVP_RAND_CTX* parent_ = nullptr;
  EVP_RAND_CTX* drbg_ = nullptr;
  bool ok_ = false;
};

struct DrbgCase {
  int hash;
  const char* digest;
  unsigned strength;
  size_t entropyLength;
  size_t nonceLength;
  size_t outLength;
};

TEST(HashDrbg, AgreesWithOpenSslThroughInstantiateGenerateReseedGenerate) {
  // Lengths are in bytes: the entropy matches the strength, as 16 * 8 = 128, and the nonce is half
  // of it. The output sizes cover exactly one digest (20, 28, 48) and several with a partial last
  // one: 100 = 3 * 32 + 4 and 1000 = 15 * 64 + 40.
  const DrbgCase cases[] = {{QV_HASH_SHA1, "SHA1", 128, 16, 8, 20},
                            {QV_HASH_SHA224, "SHA224", 192, 24, 12, 28},
                            {QV_HASH_SHA256, "SHA256", 256, 32, 16, 100},
                            {QV_HASH_SHA384, "SHA384", 256, 32, 16, 48},
                            {QV_HASH_SHA512, "SHA512", 256, 32, 16, 1000}};
  for (const DrbgCase& c : cases) {
    SCOPED_TRACE(c.digest);
    auto entropy = pattern(c.entropyLength, 0x11);
    auto nonce = pattern(c.nonceLength, 0x22);
    auto reseedEntropy = pattern(c.entropyLength, 0x33);
    auto additional = pattern(21, 0x44);
    OpenSslHashDrbg reference(c.digest, entropy, nonce, c.strength);
    ASSERT_TRUE(reference.ok());

    QVDrbgContext* ctx = nullptr;
    ASSERT_EQ(QVDrbg_NewContext(&ctx), 0);
    ctx->hash = c.hash;
    ASSERT_EQ(QVDrbg_Instantiate(ctx, QV_DRBG_STRENGTH_MAX, QV_DRBG_PREDICTION_UNSUPPORTED, nonce.data(),
                                 nonce.size(), nullptr, 0, entropy.data(), entropy.size()),
              0);
    std::vector<uint8_t> ours(c.outLength);
    // Generate takes its output length in bits. Each call also moves the internal state on, so
    // both generators must go through the same calls in the same order; one extra call on either
    // side would make all later comparisons fail.
    ASSERT_EQ(QVDrbg_Generate(ctx, ours.data(), ours.size() * 8, 0, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(ours, reference.generate(c.outLength));
    ASSERT_EQ(QVDrbg_Generate(ctx, ours.data(), ours.size() * 8, 0, 0, additional.data(), additional.size(),
                              nullptr, 0),
              0);
    EXPECT_EQ(ours, reference.generate(c.outLength, additional));
    ASSERT_EQ(QVDrbg_Reseed(ctx, additional.data(), additional.size(), reseedEntropy.data(), reseedEntropy.size()),
              0);
    reference.reseed(reseedEntropy, additional);
    // Naming a strength and a prediction value, where the earlier calls passed zeros, must not
    // change the output.
    ASSERT_EQ(QVDrbg_Generate(ctx, ours.data(), ours.size() * 8, QV_DRBG_STRENGTH_MAX, 2, nullptr, 0, nullptr, 0),
              0);
    EXPECT_EQ(ours, reference.generate(c.outLength));
    QVDrbg_FreeContext(ctx);
  }
}

TEST(HashDrbg, RefusesBadRequests) {
  QVDrbgContext* ctx = nullptr;
  ASSERT_EQ(QVDrbg_NewContext(&ctx), 0);
  auto entropy = pattern(32, 1);
  ctx->hash = QV_HASH_SHA224;
  // SHA-224 supports at most 192 bits, so 193 is the first strength refused.
  EXPECT_EQ(QVDrbg_Instantiate(ctx, 193, 2, nullptr, 0, nullptr, 0, entropy.data(), entropy.size()),
            QV_ERR_DRBG_STRENGTH);
  ctx->hash = 9;
  EXPECT_EQ(QVDrbg_Instantiate(ctx, 128, 2, nullptr, 0, nullptr, 0, entropy.data(), entropy.size()), QV_ERR_HASH);
  ctx->hash = QV_HASH_SHA256;
  // The same context is used after two refusals, so a failed instantiation must leave it fit for
  // another try.
  ASSERT_EQ(QVDrbg_Instantiate(ctx, 100, 2, nullptr, 0, nullptr, 0, entropy.data(), entropy.size()), 0);
  EXPECT_EQ(ctx->strength, 112);  // rounded up
  std::vector<uint8_t> out(8193);
  // The limit for one request is 8192 bytes, or 65536 bits; this asks for 65544. The next two
  // calls ask for one byte only, so they can fail only on strength (128 from an instance of 112)
  // and on the prediction value.
  EXPECT_EQ(QVDrbg_Generate(ctx, out.data(), 8193 * 8, 0, 2, nullptr, 0, nullptr, 0), QV_ERR_DRBG_TOO_MANY_BITS);
  EXPECT_EQ(QVDrbg_Generate(ctx, out.data(), 8, 128, 2, nullptr, 0, nullptr, 0), QV_ERR_DRBG_GENERATE_STRENGTH);
  EXPECT_EQ(QVDrbg_Generate(ctx, out.data(), 8, 0, 1, nullptr, 0, nullptr, 0), QV_ERR_DRBG_PREDICTION);
  QVDrbgParams params{};
  // A length whose bit count would wrap 64 bits must not slip through.
  EXPECT_EQ(QVDrbg_GenerateParams(&params, out.data(), ctx, (SIZE_MAX / 8) + 2), QV_ERR_DRBG_TOO_MANY_BITS);
  QVDrbg_FreeContext(ctx);
}

TEST(HashDrbg, SixteenthGenerateReseedsFirst) {
  QVDrbgContext* ctx = nullptr;
  ASSERT_EQ(QVDrbg_NewContext(&ctx), 0);
  ctx->hash = QV_HASH_SHA256;
  std::atomic<int> gathers{0};
  plat::setRandomSourceForTest([&](void* out, size_t n) {
    gathers++;
    memset(out, 0x5c, n);
    return true;
  });
  // No entropy is passed in, so the context has to gather its own, which the counter shows as one
  // call to the source.
  ASSERT_EQ(QVDrbg_Instantiate(ctx, 0xffff, 2, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(gathers, 1);
  uint8_t out[16];
  for (int i = 1; i <= 15; ++i) ASSERT_EQ(QVDrbg_Generate(ctx, out, 128, 0, 2, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(gathers, 1);
  ASSERT_EQ(QVDrbg_Generate(ctx, out, 128, 0, 2, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(gathers, 2);
  // Instantiation sets the counter to 1 and fifteen requests bring it to 16. The sixteenth
  // reseeds, which puts it back to 1, and then generates, which makes it 2.
  EXPECT_EQ(ctx->reseedCounter, 2u);
  plat::setRandomSourceForTest([](void*, size_t) { return false; });
  // Set by hand to bring the next reseed forward. With the source failing, the request must return
  // the error and not carry on with the old state.
  ctx->reseedCounter = 16;
  EXPECT_EQ(QVDrbg_Generate(ctx, out, 128, 0, 2, nullptr, 0, nullptr, 0), QV_ERR_ENTROPY_SOURCE);
  // The replacement source is set for the process, so it is taken off before other tests draw
  // random bytes.
  plat::setRandomSourceForTest({});
  QVDrbg_FreeContext(ctx);
}

TEST(HashDrbg, EntropyMixFoldsOverThePool) {
  uint8_t pool[120] = {};
  QVEntropyPool p{pool, 0, sizeof pool};
  std::vector<uint8_t> bytes(256, 0x01);
  QVEntropy_Mix(&p, bytes.data(), bytes.size());
  // 256 bytes over 120: bytes 0..15 are hit three times, the rest twice.
  EXPECT_EQ(pool[0], 0x01);
  EXPECT_EQ(pool[15], 0x01);
  // Mixing is by exclusive or: three hits of 01 leave 01, while two cancel to 00. The split falls
  // at 16 because 256 = 2 * 120 + 16.
  EXPECT_EQ(pool[16], 0x00);
  EXPECT_EQ(pool[119], 0x00);
}

TEST(ContinuousTest, AccumulatesShortCallsAndFailsForGood) {
  qv::ContinuousTest test;
  uint8_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(test.check(four, 4), 0);
  EXPECT_EQ(test.check(four, 4), 0);
  EXPECT_EQ(test.check(four, 4), 0);  // first block complete: 4 + 4 + 2
  // 10 bytes collected, nothing compared; the next block completes at 20.
  uint8_t distinct[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  EXPECT_EQ(test.check(distinct, 10), 0);
  uint8_t same[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  // The last block equals the one before it, which is what the test looks for. It also shows that
  // the two bytes left over from the third short call were not carried on, since they would have
  // shifted the later blocks.
  EXPECT_EQ(test.check(same, 10), QV_ERR_CONTINUOUS_TEST);
}

TEST(ContinuousTest, TwoEqualConsecutiveBlocksZeroTheOutput) {
  qv::ContinuousTest test;
  uint8_t first[16], second[16];
  for (int i = 0; i < 16; ++i) first[i] = second[i] = uint8_t(i + 1);
  // The blocks compared are shorter than the call: the first ten bytes are equal, so the check
  // fails although the last byte differs.
  second[15] = 0xee;
  EXPECT_EQ(test.check(first, 16), 0);
  EXPECT_EQ(test.check(second, 16), QV_ERR_CONTINUOUS_TEST);
  // The caller's buffer is wiped on failure, so the repeated output cannot be used by mistake.
  for (uint8_t x : second) EXPECT_EQ(x, 0);
  uint8_t later[16];
  for (int i = 0; i < 16; ++i) later[i] = uint8_t(200 + i);
  // This data repeats nothing, yet it is refused: once failed, the object stays failed.
  EXPECT_EQ(test.check(later, 16), QV_ERR_CONTINUOUS_TEST);
  EXPECT_TRUE(test.failed());
}

TEST(ProcessGenerator, LimitsAndSeeding) {
  std::vector<uint8_t> out(8193);
  EXPECT_EQ(QVRandom_Generate(out.data(), 8193), QV_ERR_DRBG_TOO_MANY_BITS);
  EXPECT_EQ(QVRandom_Generate(out.data(), 8192), 0);
  // A request for nothing succeeds, while a null buffer with a length above zero is an error.
  EXPECT_EQ(QVRandom_Generate(out.data(), 0), 0);
  const uint8_t time[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(QVRandom_Seed(time, sizeof time), 0);
  EXPECT_EQ(QVRandom_Generate(nullptr, 4), QV_ERR_NULL_OUTPUT);
}

TEST(ProcessGenerator, ThreadsDrawWithoutRepeats) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint8_t>> draws(8);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it. Each thread appends only to its
    // own element of draws, which was sized beforehand, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> b(32);
        ASSERT_EQ(QVRandom_Generate(b.data(), b.size()), 0);
        draws[t].insert(draws[t].end(), b.begin(), b.end());
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::vector<uint8_t>> blocks;
  for (auto& d : draws) {
    for (size_t i = 0; i < d.size(); i += 32) blocks.emplace_back(d.begin() + i, d.begin() + i + 32);
  }
  // Sorting puts equal blocks next to each other, so comparing neighbours finds a repeat anywhere
  // among the 8 * 50 = 400 blocks, within one thread or between two.
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
}

}  // namespace

namespace {

// Sources for the start-up statistical test: a sample that fails the
// monobit bound, then (for the retry) real generator output.
int gSamplesDrawn = 0;
int zeroSample(uint8_t* out, size_t length) {
  ++gSamplesDrawn;
  memset(out, 0, length);
  return QV_OK;
}
int zeroThenGenerator(uint8_t* out, size_t length) {
  // The counter is read before it is raised: the first call sees 0 and returns zeros, and later
  // calls use the real generator.
  return gSamplesDrawn++ == 0 ? (memset(out, 0, length), QV_OK) : QVRandom_Generate(out, length);
}
int failingSource(uint8_t*, size_t) {
  ++gSamplesDrawn;
  // A status unlike the others, so the test can tell that it is passed on unchanged.
  return 306;
}

}  // namespace

TEST(RandomStatistics, OneFailedSampleIsRetriedOnFreshOutputBeforeFailing) {
  struct Case {
    const char* name;
    qv_internal::SampleSource source;
    int result;
    int samples;
  } cases[] = {
      {"a failing sample, then a good one", zeroThenGenerator, QV_OK, 2},
      {"two failing samples", zeroSample, QV_ERR_GENERIC, 2},
      {"the generator itself fails", failingSource, 306, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // zeroThenGenerator decides by this counter, so it must start from 0 in each case.
    gSamplesDrawn = 0;
    EXPECT_EQ(qv_internal::randomStatisticsTest(c.source), c.result);
    EXPECT_EQ(gSamplesDrawn, c.samples);
  }
  uint8_t sample[2500];
  ASSERT_EQ(QVRandom_Generate(sample, sizeof sample), QV_OK);
  EXPECT_TRUE(qv_internal::samplePassesStatistics(sample, sizeof sample));
}
