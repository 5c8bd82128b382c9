// The engine's modes, paddings, chunking and failure statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "crypto/cipher/cipher_engine.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

using toolkit_test::toHex;

namespace {

// One mode under test. feedback is a count of bytes, so "CFB-1" means one byte per step, not one
// bit; it stays 0 for the modes that have no feedback length.
struct ModeCase {
  const char* name;
  int32_t mode;
  int32_t feedback;
};

// Other tests pick entries by index: 0 for ECB, 1 for CBC, 3 for CFB-8 and 7 for CTR. Inserting or
// reordering rows silently changes which mode those tests run, so add new modes at the end.
const ModeCase kModes[] = {{"ECB", QVMODE_ECB, 0},   {"CBC", QVMODE_CBC, 0}, {"CFB-1", QVMODE_CFB, 1},
                           {"CFB-8", QVMODE_CFB, 8}, {"CFB-16", QVMODE_CFB, 16}, {"OFB-8", QVMODE_OFB, 8},
                           {"OFB-16", QVMODE_OFB, 16}, {"CTR", QVMODE_CTR, 0}};

// Besides being the key, this array serves some tests as input data, of up to 20 bytes.
const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// ECB keeps the zeroed IV and an ivLength of 0. The other modes get the 16 bytes a0 to af, which
// suits ciphers with 16-byte blocks; CTR refuses an IV longer than the block.
QVCipherParams paramsFor(const ModeCase& m, int32_t padding) {
  QVCipherParams p{};
  p.mode = m.mode;
  p.feedbackLength = m.feedback;
  p.padding = padding;
  if (m.mode != QVMODE_ECB) {
    for (int i = 0; i < 16; ++i) p.iv[i] = uint8_t(0xa0 + i);
    p.ivLength = 16;
  }
  return p;
}

// Repeatable bytes 3, 10, 17 and so on, modulo 256. One spare byte is allocated and then dropped:
// shrinking a vector keeps its buffer, so data() is not null even for n = 0.
std::vector<uint8_t> data(size_t n) {
  std::vector<uint8_t> v(n + 1);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  v.resize(n);
  return v;
}

using UpdateFn = int32_t (*)(QVCipherContext*, uint8_t*, int32_t*, const uint8_t*, int32_t);

// Feeds `in` to `update` in chunks of the given sizes (cycled); returns the
// number of bytes written to `out`.
size_t feedChunks(QVCipherContext& ctx, UpdateFn update, const std::vector<uint8_t>& in,
                  const std::vector<int>& chunks, std::vector<uint8_t>& out, int32_t* status) {
  size_t pos = 0, written = 0;
  // A failed init arrives here as a non-zero *status, so no update is made on an unusable context.
  // Empty input makes no update call either.
  for (size_t c = 0; *status == 0 && pos < in.size(); ++c) {
    // The last chunk is cut to what is left: 37 bytes with sizes 15, 17, 16 are fed as 15, 17 and
    // 5.
    const size_t n = std::min(in.size() - pos, size_t(chunks[c % chunks.size()]));
    int32_t got = 0;
    *status = update(&ctx, out.data() + written, &got, in.data() + pos, int32_t(n));
    pos += n;
    // An update may write fewer bytes than it was given, since the engine holds back incomplete
    // units. The output position therefore advances by got, separately from pos.
    written += size_t(got);
  }
  return written;
}

// Encrypts in chunks of the given sizes (cycled); returns the whole output.
std::vector<uint8_t> encryptChunked(int32_t id, const QVCipherParams& params, const std::vector<uint8_t>& in,
                                    const std::vector<int>& chunks, int32_t* status) {
  QVCipherContext ctx;
  // The output can be longer than the input; the 32 spare bytes leave room for the padding that
  // the final adds.
  std::vector<uint8_t> out(in.size() + 32);
  *status = QVCipher_EncryptInit(&ctx, kKey, 16, id, &params);
  const size_t written = feedChunks(ctx, QVCipher_EncryptUpdate, in, chunks, out, status);
  int32_t got = 0;
  // The final writes behind the updates' output. When it is skipped, got stays 0 and the result is
  // just what the updates wrote.
  if (*status == 0) *status = QVCipher_EncryptFinal(&ctx, out.data() + written, &got);
  out.resize(written + size_t(got));
  return out;
}

// The counterpart of encryptChunked. The decrypting final writes no data: the updates have already
// put the padding into the output, and the final only reports its length, which is cut off here.
// For 16 plain bytes with PKCS7, the updates write 32 bytes, the final reports 16, and 16 remain.
std::vector<uint8_t> decryptChunked(int32_t id, const QVCipherParams& params, const std::vector<uint8_t>& in,
                                    const std::vector<int>& chunks, int32_t* status) {
  QVCipherContext ctx;
  std::vector<uint8_t> out(in.size() + 32);
  *status = QVCipher_DecryptInit(&ctx, kKey, 16, id, &params);
  const size_t written = feedChunks(ctx, QVCipher_DecryptUpdate, in, chunks, out, status);
  int32_t padding = 0;
  if (*status == 0) *status = QVCipher_DecryptFinal(&ctx, &padding);
  out.resize(written - size_t(padding));
  return out;
}

class CipherEngine : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so the tests share one started
  // toolkit.
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
};

// Every mode with every padding round-trips, and neither side depends on how
// the data are split into calls.
TEST_F(CipherEngine, ModeByPaddingRoundTripsAndIgnoresChunking) {
  // The first split exceeds the longest input, so it means a single call and supplies the
  // reference output. The others go byte by byte, stay below a block, straddle its edge, or mix
  // fragments with runs of several blocks.
  const std::vector<std::vector<int>> splits = {{100000}, {1}, {3, 3, 3, 10}, {15, 17, 16}, {7, 64, 1, 33}};
  for (const ModeCase& m : kModes) {
    // The loop counts through the padding constants, so they must stay consecutive from QVPAD_NONE
    // to QVPAD_PKCS7.
    for (int32_t padding = QVPAD_NONE; padding <= QVPAD_PKCS7; ++padding) {
      // Empty, exactly one block, two blocks and 5 bytes, and 62 blocks and 8 bytes.
      for (size_t length : {size_t(0), size_t(16), size_t(37), size_t(1000)}) {
        // Without padding, the length must be a multiple of the feedback length, or of the 16-byte
        // block in ECB and CBC; CTR takes any length. So 1000 bytes run unpadded in CFB-8 (125
        // units) but not in CBC, and 37 bytes only in CFB-1 and CTR.
        const bool wholeUnits = m.mode == QVMODE_CTR || length % size_t(m.feedback ? m.feedback : 16) == 0;
        if (padding == QVPAD_NONE && !wholeUnits) continue;
        SCOPED_TRACE(std::string(m.name) + " padding " + std::to_string(padding) + " length " +
                     std::to_string(length));
        const auto params = paramsFor(m, padding);
        const auto plain = data(length);
        int32_t st = 0;
        const auto reference = encryptChunked(QVCIPHER_ARIA128, params, plain, splits[0], &st);
        ASSERT_EQ(0, st);
        for (const auto& split : splits) {
          // Each helper call overwrites st with its own init result, so a failure under one split
          // does not carry over into the next.
          EXPECT_EQ(toHex(reference), toHex(encryptChunked(QVCIPHER_ARIA128, params, plain, split, &st)));
          EXPECT_EQ(0, st);
          auto back = decryptChunked(QVCIPHER_ARIA128, params, reference, split, &st);
          EXPECT_EQ(0, st);
          // Zero padding stays in place after decryption.
          if (padding == QVPAD_ZEROS) {
            // Trailing zeros can't be told from data, so the final reports none to cut. In CBC, 37
            // bytes need 11 zeros to fill the third block, and these come back with the text. The
            // length check comes first because the resize below would fill up a result that is too
            // short.
            ASSERT_GE(back.size(), plain.size());
            for (size_t i = plain.size(); i < back.size(); ++i) EXPECT_EQ(0, back[i]);
            back.resize(plain.size());
          }
          EXPECT_EQ(toHex(plain), toHex(back));
        }
      }
    }
  }
}

// PKCS7 padding is 1 to 16 bytes long and never absent, or the receiver could not tell padding
// from data. An aligned message therefore grows by a block of sixteen 0x10 bytes, written by the
// final.
TEST_F(CipherEngine, Pkcs7OnAlignedDataAddsAWholeBlock) {
  auto params = paramsFor(kModes[1], QVPAD_PKCS7);
  QVCipherContext ctx;
  const auto plain = data(16);
  uint8_t out[48];
  int32_t n = 0, m = 0;
  ASSERT_EQ(0, QVCipher_EncryptInit(&ctx, kKey, 16, QVCIPHER_SEED, &params));
  ASSERT_EQ(0, QVCipher_EncryptUpdate(&ctx, out, &n, plain.data(), 16));
  ASSERT_EQ(0, QVCipher_EncryptFinal(&ctx, out + n, &m));
  EXPECT_EQ(16, n);
  EXPECT_EQ(16, m);

  uint8_t back[48];
  int32_t padding = 0;
  ASSERT_EQ(0, QVCipher_DecryptInit(&ctx, kKey, 16, QVCIPHER_SEED, &params));
  ASSERT_EQ(0, QVCipher_DecryptUpdate(&ctx, back, &n, out, 32));
  ASSERT_EQ(0, QVCipher_DecryptFinal(&ctx, &padding));
  // The decrypting update does not hold back the last block: all 32 bytes come out, padding
  // included. A caller's buffer must have room for them, and the caller must drop the number of
  // bytes the final reports.
  EXPECT_EQ(32, n);
  EXPECT_EQ(16, padding);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(0x10, back[i]);
}

// 21 bytes are one block and 5 bytes. The update writes the whole block, the final the other 5, so
// the ciphertext is as long as the text.
TEST_F(CipherEngine, CtrFinalWritesOnlyTheRest) {
  auto params = paramsFor(kModes[7], QVPAD_NONE);
  QVCipherContext ctx;
  const auto plain = data(21);
  uint8_t out[64];
  int32_t n = 0, m = 0;
  ASSERT_EQ(0, QVCipher_EncryptInit(&ctx, kKey, 16, QVCIPHER_SEED, &params));
  ASSERT_EQ(0, QVCipher_EncryptUpdate(&ctx, out, &n, plain.data(), 21));
  ASSERT_EQ(0, QVCipher_EncryptFinal(&ctx, out + n, &m));
  EXPECT_EQ(16, n);
  EXPECT_EQ(5, m);
}

// 19 bytes are two 8-byte units, written at once, and 3 bytes that wait in the context.
TEST_F(CipherEngine, CfbKeepsTheRestForTheFinal) {
  auto params = paramsFor(kModes[3], QVPAD_PKCS7);  // CFB-8
  QVCipherContext ctx;
  const auto plain = data(19);
  uint8_t out[64];
  int32_t n = 0;
  ASSERT_EQ(0, QVCipher_EncryptInit(&ctx, kKey, 16, QVCIPHER_SEED, &params));
  ASSERT_EQ(0, QVCipher_EncryptUpdate(&ctx, out, &n, plain.data(), 19));
  EXPECT_EQ(16, n);
  EXPECT_EQ(3, ctx.partialLength);
}

// Decrypting chosen last blocks with the padding rules that check them.
TEST_F(CipherEngine, PaddingChecksOnDecryption) {
  // lastBlock is the plaintext as the decryption will see it, padding bytes included; padLength is
  // what the final must report.
  struct Case {
    int32_t padding;
    std::vector<uint8_t> lastBlock;
    int32_t status;
    int32_t padLength;
  };
  // Thirteen data bytes, then the marker 0x80 and two zeros: 3 bytes of padding.
  std::vector<uint8_t> oneZeros(16, 0x41);
  oneZeros[13] = 0x80, oneZeros[14] = 0, oneZeros[15] = 0;
  std::vector<uint8_t> pkcsGood(16, 0x41);
  pkcsGood[14] = 2, pkcsGood[15] = 2;
  // The last byte still announces 2 bytes of padding, but the one before it is now 3, so the two
  // disagree.
  std::vector<uint8_t> pkcsMixed = pkcsGood;
  pkcsMixed[14] = 3;
  // An all-zero block has no 0x80 marker for the one-and-zeros rule, and as a PKCS7 length 0 is
  // too small. 17 is more than a block, while 16 is valid and makes the whole block padding. Plain
  // zero padding is neither checked nor counted.
  const Case cases[] = {
      {QVPAD_ONE_ZEROS, oneZeros, 0, 3},
      {QVPAD_ONE_ZEROS, std::vector<uint8_t>(16, 0), QVCIPHER_PADDING_CHECK, 0},
      {QVPAD_PKCS7, pkcsGood, 0, 2},
      {QVPAD_PKCS7, pkcsMixed, QVCIPHER_PADDING_CHECK, 0},
      {QVPAD_PKCS7, std::vector<uint8_t>(16, 0), QVCIPHER_PADDING_CHECK, 0},
      {QVPAD_PKCS7, std::vector<uint8_t>(16, 17), QVCIPHER_PADDING_CHECK, 0},
      {QVPAD_PKCS7, std::vector<uint8_t>(16, 16), 0, 16},
      {QVPAD_ZEROS, std::vector<uint8_t>(16, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toHex(c.lastBlock));
    // Encrypting without padding passes the prepared block through unchanged, so even malformed
    // padding reaches the decryption.
    auto plainParams = paramsFor(kModes[1], QVPAD_NONE);
    uint8_t cipher[16];
    int32_t n = 0;
    ASSERT_EQ(0, QVCipher_Encrypt(cipher, &n, c.lastBlock.data(), 16, kKey, 16, QVCIPHER_SEED, &plainParams));
    auto params = paramsFor(kModes[1], c.padding);
    QVCipherContext ctx;
    uint8_t back[16];
    // Starting from -1 shows that the final sets the length itself, to 0 when the check fails.
    int32_t padding = -1;
    ASSERT_EQ(0, QVCipher_DecryptInit(&ctx, kKey, 16, QVCIPHER_SEED, &params));
    ASSERT_EQ(0, QVCipher_DecryptUpdate(&ctx, back, &n, cipher, 16));
    EXPECT_EQ(c.status, QVCipher_DecryptFinal(&ctx, &padding));
    EXPECT_EQ(c.padLength, padding);
  }
}

TEST_F(CipherEngine, SetUpAndLengthFailures) {
  struct Case {
    const char* name;
    int32_t id;
    int32_t mode;
    int32_t ivLength;
    int32_t feedback;
    int32_t padding;
    int32_t keyLength;
    int32_t status;
  };
  // CBC needs an IV of at least a block: 8 bytes fail for SEED but pass for RC2, whose block is 8
  // bytes. A longer one, such as 20 bytes, passes in CBC but not in CTR, and 33 is over the
  // general limit of 32. ECB accepts a short IV, yet still refuses a negative length.
  const Case cases[] = {
      {"unknown id", 11, QVMODE_ECB, 0, 0, 1, 16, QVCIPHER_UNKNOWN_ID},
      {"negative id", -1, QVMODE_ECB, 0, 0, 1, 16, QVCIPHER_UNKNOWN_ID},
      {"mode 0", QVCIPHER_SEED, 0, 16, 0, 1, 16, QVCIPHER_BAD_MODE},
      {"mode 6", QVCIPHER_SEED, 6, 16, 0, 1, 16, QVCIPHER_BAD_MODE},
      {"8-byte IV in CBC", QVCIPHER_SEED, QVMODE_CBC, 8, 0, 1, 16, QVCIPHER_BAD_IV_LENGTH},
      {"8-byte IV in ECB", QVCIPHER_SEED, QVMODE_ECB, 8, 0, 1, 16, 0},
      {"IV over 32 bytes", QVCIPHER_SEED, QVMODE_CBC, 33, 0, 1, 16, QVCIPHER_BAD_IV_LENGTH},
      {"negative IV length", QVCIPHER_SEED, QVMODE_ECB, -1, 0, 1, 16, QVCIPHER_BAD_IV_LENGTH},
      {"CTR IV longer than a block", QVCIPHER_SEED, QVMODE_CTR, 20, 0, 1, 16, QVCIPHER_BAD_IV_LENGTH},
      {"CBC IV longer than a block", QVCIPHER_SEED, QVMODE_CBC, 20, 0, 1, 16, 0},
      {"CFB feedback 0", QVCIPHER_SEED, QVMODE_CFB, 16, 0, 1, 16, QVCIPHER_BAD_FEEDBACK},
      {"OFB feedback 17", QVCIPHER_SEED, QVMODE_OFB, 16, 17, 1, 16, QVCIPHER_BAD_FEEDBACK},
      {"padding 0", QVCIPHER_SEED, QVMODE_ECB, 0, 0, 0, 16, QVCIPHER_BAD_PADDING},
      {"padding 5", QVCIPHER_SEED, QVMODE_ECB, 0, 0, 5, 16, QVCIPHER_BAD_PADDING},
      {"SEED key 15 bytes", QVCIPHER_SEED, QVMODE_ECB, 0, 0, 1, 15, QVCIPHER_KEY_TOO_SHORT},
      {"ARIA-256 id, 16-byte key", QVCIPHER_ARIA256, QVMODE_ECB, 0, 0, 1, 16, 0},
      {"DES", QVCIPHER_DES, QVMODE_ECB, 0, 0, 1, 8, 0},
      {"DES key 7 bytes", QVCIPHER_DES, QVMODE_ECB, 0, 0, 1, 7, QVCIPHER_KEY_TOO_SHORT},
      {"triple DES key 15 bytes", QVCIPHER_TRIPLE_DES, QVMODE_ECB, 0, 0, 1, 15, QVCIPHER_KEY_TOO_SHORT},
      {"RC2 1-byte key", QVCIPHER_RC2, QVMODE_ECB, 0, 0, 1, 1, 0},
      {"RC2-CBC 8-byte IV", QVCIPHER_RC2, QVMODE_CBC, 8, 0, 1, 16, 0},
      {"RC4 slot (a stream cipher, unregistered)", QVCIPHER_RC4, QVMODE_ECB, 0, 0, 1, 16, QVCIPHER_NOT_REGISTERED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields not set below stay zero, including keySetupArgument; the RC2 rows show that its
    // set-up accepts 0.
    QVCipherParams params{};
    params.mode = c.mode;
    params.ivLength = c.ivLength;
    params.feedbackLength = c.feedback;
    params.padding = c.padding;
    QVCipherContext ctx;
    EXPECT_EQ(c.status, QVCipher_EncryptInit(&ctx, kKey, c.keyLength, c.id, &params));
    // Both directions must give the same status. The second init reuses the context without a
    // clear in between.
    EXPECT_EQ(c.status, QVCipher_DecryptInit(&ctx, kKey, c.keyLength, c.id, &params));
  }

  QVCipherParams ecb = paramsFor(kModes[0], QVPAD_NONE);
  QVCipherContext ctx;
  uint8_t out[64];
  int32_t n = 0;
  EXPECT_EQ(QVCIPHER_NULL_ARGUMENT, QVCipher_EncryptInit(nullptr, kKey, 16, QVCIPHER_SEED, &ecb));
  EXPECT_EQ(QVCIPHER_NULL_ARGUMENT, QVCipher_EncryptInit(&ctx, kKey, 16, QVCIPHER_SEED, nullptr));
  EXPECT_EQ(QVCIPHER_NULL_ARGUMENT, QVCipher_Decrypt(nullptr, &n, kKey, 16, kKey, 16, QVCIPHER_SEED, &ecb));
  // 15 bytes without padding: nothing from the update, 415 from the final.
  ASSERT_EQ(0, QVCipher_EncryptInit(&ctx, kKey, 16, QVCIPHER_SEED, &ecb));
  ASSERT_EQ(0, QVCipher_EncryptUpdate(&ctx, out, &n, kKey, 15));
  EXPECT_EQ(0, n);
  EXPECT_EQ(QVCIPHER_NOT_BLOCK_MULTIPLE, QVCipher_EncryptFinal(&ctx, out, &n));
  EXPECT_EQ(QVCIPHER_NULL_ARGUMENT, QVCipher_EncryptUpdate(&ctx, out, &n, kKey, -1));
  // A decryption that ends inside a block.
  ASSERT_EQ(0, QVCipher_DecryptInit(&ctx, kKey, 16, QVCIPHER_SEED, &ecb));
  // 20 bytes are one block, which is written, and 4 bytes that can't be decrypted; only the final
  // can tell that no more will follow.
  ASSERT_EQ(0, QVCipher_DecryptUpdate(&ctx, out, &n, kKey, 20));
  EXPECT_EQ(16, n);
  int32_t padding = 0;
  EXPECT_EQ(QVCIPHER_PARTIAL_AT_END, QVCipher_DecryptFinal(&ctx, &padding));
  // The CMP MAC over DES: a key of at least 8 bytes (its value:
  // cipher_legacy_test.cpp).
  uint8_t mac[8];
  EXPECT_EQ(11, QVCipher_EncryptOnce(kKey, 16, kKey, 7, mac, &n));
  EXPECT_EQ(0, QVCipher_EncryptOnce(kKey, 16, kKey, 8, mac, &n));
  // The MAC is a single 8-byte DES block, although the input has two.
  EXPECT_EQ(8, n);
}

TEST_F(CipherEngine, GetInfoAndRegistry) {
  QVCipherInfo info{};
  EXPECT_EQ(QVCIPHER_NULL_ARGUMENT, QVCipher_GetInfo(nullptr, 3));
  EXPECT_EQ(QVCIPHER_UNKNOWN_ID, QVCipher_GetInfo(&info, 11));
  // Id 10 is RC2, the highest known id, hence the refusal of 11 above. Key lengths are in bytes:
  // 128 here, and 24 for ARIA-192 below.
  ASSERT_EQ(0, QVCipher_GetInfo(&info, 10));
  EXPECT_EQ(8, info.blockLength);
  EXPECT_EQ(128, info.maxKeyLength);
  ASSERT_EQ(0, QVCipher_GetInfo(&info, QVCIPHER_ARIA192));
  EXPECT_EQ(24, info.defaultKeyLength);
  EXPECT_EQ(1, QVCipher_IsRegistered(QVCIPHER_SEED));
  EXPECT_EQ(0, QVCipher_IsRegistered(0));
}

TEST_F(CipherEngine, ClearingWipesTheKeySchedule) {
  auto params = paramsFor(kModes[1], QVPAD_PKCS7);
  QVCipherContext ctx;
  ASSERT_EQ(0, QVCipher_EncryptInit(&ctx, kKey, 16, QVCIPHER_ARIA128, &params));
  QVCipher_ClearContext(&ctx);
  // The byte view covers the whole object, including any gaps between members, so clearing field
  // by field may not be enough to pass.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof ctx, [](uint8_t b) { return b == 0; }));

  // The final ends the operation: the schedule is gone, updates are refused.
  ASSERT_EQ(0, QVCipher_EncryptInit(&ctx, kKey, 16, QVCIPHER_ARIA128, &params));
  uint8_t out[64];
  int32_t n = 0;
  ASSERT_EQ(0, QVCipher_EncryptUpdate(&ctx, out, &n, kKey, 20));
  // Writes over the start of out, which does no harm because this test does not look at the
  // ciphertext.
  ASSERT_EQ(0, QVCipher_EncryptFinal(&ctx, out, &n));
  EXPECT_TRUE(std::all_of(ctx.schedule, ctx.schedule + sizeof ctx.schedule, [](uint8_t b) { return b == 0; }));
  // An ended context gives the same status as a null argument; it takes a new init before it
  // accepts data again.
  EXPECT_EQ(QVCIPHER_NULL_ARGUMENT, QVCipher_EncryptUpdate(&ctx, out, &n, kKey, 16));
}

}  // namespace
