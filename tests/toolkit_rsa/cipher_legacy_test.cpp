// DES, triple DES and RC2 (ids 7, 8, 10) in the engine against the output of
// the openssl command (legacy provider); RC4 (9) is not registered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "crypto/cipher/cipher_engine.h"
#include "crypto/cipher/openssl_ciphers.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

using toolkit_test::hex;
using toolkit_test::pattern;
using toolkit_test::toHex;

namespace {

using Bytes = std::vector<uint8_t>;

class LegacyCiphers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    toolkit_test::startToolkit();
    char pattern[] = "/tmp/toolkit-legacy-ciphers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // What `openssl enc -<name>` writes for data (no salt, key and IV given).
  static Bytes opensslEnc(const std::string& name, const std::string& key, const std::string& iv, const Bytes& data,
                          bool pad) {
    const std::string in = dir_ + "/in", out = dir_ + "/out";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    std::string command =
        "openssl enc -provider legacy -provider default -" + name + " -K " + key + " -in " + in + " -out " + out;
    if (!iv.empty()) command += " -iv " + iv;
    if (!pad) command += " -nopad";
    EXPECT_EQ(std::system((command + " 2>" + dir_ + "/err").c_str()), 0) << command;
    std::ifstream result(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
  }

  static std::string dir_;
};

std::string LegacyCiphers::dir_;

// Mode and padding; an 8-byte IV (10 20 .. 70) for the modes that chain.
QVCipherParams paramsFor(int32_t mode, int32_t padding, int32_t feedback = 0) {
  QVCipherParams params{};
  params.mode = mode;
  params.padding = padding;
  params.feedbackLength = feedback;
  if (mode != QVMODE_ECB) {
    params.ivLength = 8;
    for (int i = 0; i < 8; ++i) params.iv[i] = uint8_t(0x10 * i);
  }
  return params;
}

TEST_F(LegacyCiphers, MatchTheOpensslCommandBothWays) {
  struct Case {
    const char* openssl;  // the openssl enc cipher
    int32_t id;
    const char* key;
    int32_t effectiveBits;  // params word 0 (RC2)
    int32_t mode;
    int32_t feedback;
    bool pad;
  };
  const char* k8 = "0123456789ABCDEF";
  const char* k16 = "00112233445566778899AABBCCDDEEFF";
  const char* k24 = "0123456789ABCDEFFEDCBA987654321089ABCDEF01234567";
  const Case cases[] = {
      {"des-cbc", QVCIPHER_DES, k8, 0, QVMODE_CBC, 0, true},
      {"des-ecb", QVCIPHER_DES, k8, 0, QVMODE_ECB, 0, false},
      {"des-ofb", QVCIPHER_DES, k8, 0, QVMODE_OFB, 8, false},
      {"des-cfb8", QVCIPHER_DES, k8, 0, QVMODE_CFB, 1, false},
      {"des-ede-cbc", QVCIPHER_TRIPLE_DES, k16, 0, QVMODE_CBC, 0, true},
      {"des-ede", QVCIPHER_TRIPLE_DES, k16, 0, QVMODE_ECB, 0, true},
      {"des-ede3-cbc", QVCIPHER_TRIPLE_DES, k24, 0, QVMODE_CBC, 0, true},
      {"des-ede3-cfb", QVCIPHER_TRIPLE_DES, k24, 0, QVMODE_CFB, 8, false},
      {"rc2-cbc", QVCIPHER_RC2, k16, 128, QVMODE_CBC, 0, true},
      {"rc2-40-cbc", QVCIPHER_RC2, "0011223344", 40, QVMODE_CBC, 0, true},
      {"rc2-64-cbc", QVCIPHER_RC2, k8, 64, QVMODE_CBC, 0, true},
      {"rc2-ecb", QVCIPHER_RC2, k16, 128, QVMODE_ECB, 0, false},
  };
  const std::string iv = "0010203040506070";  // paramsFor's
  for (const Case& c : cases) {
    // Lengths around the block: empty, short, whole, long enough for the
    // many-block runs.
    for (size_t length : {size_t(0), size_t(5), size_t(8), size_t(67), size_t(200)}) {
      // Without padding the engine takes whole units only.
      const size_t unit = c.mode == QVMODE_ECB ? 8 : size_t(c.feedback);
      if (!c.pad && length % unit != 0) continue;
      SCOPED_TRACE(std::string(c.openssl) + " " + std::to_string(length));
      const Bytes plain = pattern(length);
      Bytes expected = opensslEnc(c.openssl, c.key, c.mode == QVMODE_ECB ? "" : iv, plain, c.pad);
      expected.reserve(expected.size() + 1);  // a real pointer even when empty
      QVCipherParams params = paramsFor(c.mode, c.pad ? QVPAD_PKCS7 : QVPAD_NONE, c.feedback);
      params.keySetupArgument = c.effectiveBits;
      const Bytes key = hex(c.key);
      Bytes out(length + 8);
      int32_t n = 0;
      ASSERT_EQ(0, QVCipher_Encrypt(out.data(), &n, plain.data(), int32_t(length), key.data(), int32_t(key.size()),
                                    c.id, &params));
      out.resize(size_t(n));
      EXPECT_EQ(toHex(out), toHex(expected));
      Bytes back(expected.size() + 8);
      ASSERT_EQ(0, QVCipher_Decrypt(back.data(), &n, expected.data(), int32_t(expected.size()), key.data(),
                                    int32_t(key.size()), c.id, &params));
      back.resize(size_t(n));
      EXPECT_EQ(toHex(back), toHex(plain));
    }
  }
}

// Updates of odd sizes mix the one-block path (a unit completed from kept
// bytes) with OpenSSL's runs; the chaining value passes between them.
TEST_F(LegacyCiphers, StreamingInPiecesMatchesOneCall) {
  const Bytes key = hex("0123456789ABCDEFFEDCBA987654321089ABCDEF01234567");
  const Bytes plain = pattern(203);
  const QVCipherParams params = paramsFor(QVMODE_CBC, QVPAD_PKCS7);
  Bytes whole(plain.size() + 8);
  int32_t n = 0;
  ASSERT_EQ(0, QVCipher_Encrypt(whole.data(), &n, plain.data(), int32_t(plain.size()), key.data(), 24,
                                QVCIPHER_TRIPLE_DES, &params));
  whole.resize(size_t(n));
  // Encryption keeps a partial unit between calls; decryption takes whole
  // blocks per call.
  const std::vector<size_t> encryptPieces = {3, 13, 8, 70, 1, 1, 1, 29};
  const std::vector<size_t> decryptPieces = {8, 16, 64, 8};
  for (int direction = 0; direction < 2; ++direction) {
    SCOPED_TRACE(direction == 0 ? "encrypt" : "decrypt");
    const Bytes& in = direction == 0 ? plain : whole;
    const std::vector<size_t>& pieces = direction == 0 ? encryptPieces : decryptPieces;
    QVCipherContext context;
    ASSERT_EQ(0, direction == 0 ? QVCipher_EncryptInit(&context, key.data(), 24, QVCIPHER_TRIPLE_DES, &params)
                                : QVCipher_DecryptInit(&context, key.data(), 24, QVCIPHER_TRIPLE_DES, &params));
    Bytes out(in.size() + 8);
    size_t written = 0;
    for (size_t pos = 0, i = 0; pos < in.size(); ++i) {
      // The last piece takes the rest.
      const size_t take = i + 1 < pieces.size() ? std::min(pieces[i], in.size() - pos) : in.size() - pos;
      int32_t got = 0;
      ASSERT_EQ(0, (direction == 0 ? QVCipher_EncryptUpdate : QVCipher_DecryptUpdate)(
                       &context, out.data() + written, &got, in.data() + pos, int32_t(take)));
      written += size_t(got);
      pos += take;
    }
    if (direction == 0) {
      int32_t got = 0;
      ASSERT_EQ(0, QVCipher_EncryptFinal(&context, out.data() + written, &got));
      written += size_t(got);
      EXPECT_EQ(toHex(out.data(), written), toHex(whole));
    } else {
      int32_t padding = 0;
      ASSERT_EQ(0, QVCipher_DecryptFinal(&context, &padding));
      EXPECT_EQ(toHex(out.data(), written - size_t(padding)), toHex(plain));
    }
  }
}

// The effective key bits change RC2's key schedule: the same 16-byte key
// with 40 and with 128 effective bits gives other ciphertext.
TEST_F(LegacyCiphers, Rc2EffectiveBitsAreUsed) {
  const Bytes key = hex("00112233445566778899AABBCCDDEEFF");
  const Bytes plain = pattern(16);
  QVCipherParams params = paramsFor(QVMODE_ECB, QVPAD_NONE);
  Bytes a(24), b(24);
  int32_t n = 0;
  params.keySetupArgument = 40;
  ASSERT_EQ(0, QVCipher_Encrypt(a.data(), &n, plain.data(), 16, key.data(), 16, QVCIPHER_RC2, &params));
  params.keySetupArgument = 128;
  ASSERT_EQ(0, QVCipher_Encrypt(b.data(), &n, plain.data(), 16, key.data(), 16, QVCIPHER_RC2, &params));
  EXPECT_NE(toHex(a.data(), 16), toHex(b.data(), 16));
  // 128 bits is what openssl's rc2-ecb uses for a 16-byte key.
  EXPECT_EQ(toHex(b.data(), 16), toHex(opensslEnc("rc2-ecb", "00112233445566778899AABBCCDDEEFF", "", plain, false)));
}

TEST_F(LegacyCiphers, Rc4IsNotRegisteredAndTheCbcMacRuns) {
  const QVCipherParams params = paramsFor(QVMODE_ECB, QVPAD_NONE);
  QVCipherContext context;
  const Bytes key = hex("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(QVCIPHER_NOT_REGISTERED, QVCipher_EncryptInit(&context, key.data(), 16, QVCIPHER_RC4, &params));
  EXPECT_EQ(0, QVCipher_IsRegistered(QVCIPHER_RC4));

  // The CMP MAC: the last DES-CBC block of the zero-padded data, zero IV.
  for (size_t length : {size_t(0), size_t(7), size_t(8), size_t(30)}) {
    SCOPED_TRACE(length);
    const Bytes data = pattern(length);
    Bytes padded = data;
    padded.resize((length / 8 + 1) * 8, 0);
    const Bytes cbc = opensslEnc("des-cbc", "0123456789ABCDEF", "0000000000000000", padded, false);
    uint8_t mac[8];
    int32_t macLength = 0;
    ASSERT_EQ(0,
              QVCipher_EncryptOnce(data.data(), int32_t(length), hex("0123456789ABCDEF").data(), 8, mac, &macLength));
    ASSERT_EQ(macLength, 8);
    EXPECT_EQ(toHex(mac, 8), toHex(cbc.data() + cbc.size() - 8, 8));
  }
}

// Stops the injected OpenSSL failures when a test ends, however it ends.
struct FailingOpenSsl {
  explicit FailingOpenSsl(int32_t successes) { qvcipher::failOpenSslRunsForTest(successes); }
  ~FailingOpenSsl() { qvcipher::failOpenSslRunsForTest(-1); }
  FailingOpenSsl(const FailingOpenSsl&) = delete;
  FailingOpenSsl& operator=(const FailingOpenSsl&) = delete;
};

// Nothing but the fill and the wiped zeros: no byte of a result got out.
bool onlyFillOrZeros(const Bytes& out, uint8_t fill) {
  for (uint8_t b : out)
    if (b != fill && b != 0) return false;
  return true;
}

// An OpenSSL step that fails inside DES, triple DES or RC2 fails the whole
// operation with 406, in every mode and both ways, whether the first run
// fails or the second (after output was written): the output written so
// far is wiped and no length is reported. Afterwards the cipher works again.
TEST_F(LegacyCiphers, AFailingOpensslStepFailsTheOperation) {
  const struct {
    const char* name;
    int32_t mode;
    int32_t feedback;
    int32_t padding;
  } modes[] = {
      {"ECB", QVMODE_ECB, 0, QVPAD_PKCS7},         {"CBC", QVMODE_CBC, 0, QVPAD_PKCS7},
      {"CFB-8", QVMODE_CFB, 8, QVPAD_PKCS7},       {"CFB-1", QVMODE_CFB, 1, QVPAD_PKCS7},
      {"OFB-8", QVMODE_OFB, 8, QVPAD_PKCS7},       {"OFB-4", QVMODE_OFB, 4, QVPAD_ONE_ZEROS},
      {"CTR padded", QVMODE_CTR, 0, QVPAD_PKCS7}, {"CTR with a 5-byte rest", QVMODE_CTR, 0, QVPAD_NONE},
  };
  const struct {
    int32_t id;
    int32_t keyLength;
  } ciphers[] = {{QVCIPHER_DES, 8}, {QVCIPHER_TRIPLE_DES, 16}, {QVCIPHER_TRIPLE_DES, 24}, {QVCIPHER_RC2, 16}};
  const Bytes key = hex("0123456789ABCDEFFEDCBA987654321089ABCDEF01234567");
  // Ten blocks of ciphertext: two groups of CBC decryption.
  const Bytes plain = pattern(75);
  constexpr uint8_t kFill = 0xA5;
  for (const auto& m : modes) {
    for (const auto& c : ciphers) {
      QVCipherParams params = paramsFor(m.mode, m.padding, m.feedback);
      params.keySetupArgument = c.id == QVCIPHER_RC2 ? 128 : 0;
      Bytes cipher(plain.size() + 8);
      int32_t cipherLength = 0;
      ASSERT_EQ(0, QVCipher_Encrypt(cipher.data(), &cipherLength, plain.data(), int32_t(plain.size()), key.data(),
                                    c.keyLength, c.id, &params));
      cipher.resize(size_t(cipherLength));
      for (bool decrypt : {false, true}) {
        const Bytes& in = decrypt ? cipher : plain;
        const Bytes& expected = decrypt ? plain : cipher;
        auto runOnce = [&](Bytes& out, int32_t* outLength) {
          out.assign(in.size() + 8, kFill);
          return decrypt ? QVCipher_Decrypt(out.data(), outLength, in.data(), int32_t(in.size()), key.data(),
                                            c.keyLength, c.id, &params)
                         : QVCipher_Encrypt(out.data(), outLength, in.data(), int32_t(in.size()), key.data(),
                                            c.keyLength, c.id, &params);
        };
        for (int32_t successes : {0, 1}) {
          // ECB decryption hands OpenSSL all blocks in a single run.
          if (successes > 0 && decrypt && m.mode == QVMODE_ECB) continue;
          SCOPED_TRACE(std::string(m.name) + " id " + std::to_string(c.id) + " key " + std::to_string(c.keyLength) +
                       (decrypt ? " decrypt" : " encrypt") + ", OpenSSL fails after " + std::to_string(successes));
          Bytes out;
          int32_t outLength = -7;
          {
            FailingOpenSsl failing(successes);
            EXPECT_EQ(QVCIPHER_NOT_REGISTERED, runOnce(out, &outLength));
          }
          EXPECT_EQ(outLength, -7);
          EXPECT_TRUE(onlyFillOrZeros(out, kFill)) << toHex(out.data(), out.size());
          ASSERT_EQ(0, runOnce(out, &outLength));
          EXPECT_EQ(toHex(out.data(), size_t(outLength)), toHex(expected.data(), expected.size()));
        }
      }
    }
  }
}

// The streaming calls end the operation at the failure: the unit completed
// from the kept bytes is wiped with the rest, no length is reported and the
// context refuses further calls; the CMP MAC is not written.
TEST_F(LegacyCiphers, AFailingOpensslStepEndsTheStreamAndTheMac) {
  const Bytes key = hex("0123456789ABCDEFFEDCBA987654321089ABCDEF01234567");
  const Bytes plain = pattern(80);
  for (int32_t mode : {int32_t(QVMODE_CBC), int32_t(QVMODE_OFB)}) {
    for (bool decrypt : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (decrypt ? " decrypt" : " encrypt"));
      const QVCipherParams params = paramsFor(mode, QVPAD_NONE, 8);
      QVCipherContext context;
      ASSERT_EQ(0, decrypt ? QVCipher_DecryptInit(&context, key.data(), 24, QVCIPHER_TRIPLE_DES, &params)
                           : QVCipher_EncryptInit(&context, key.data(), 24, QVCIPHER_TRIPLE_DES, &params));
      Bytes out(88, 0xA5);
      int32_t outLength = -7;
      auto update = [&](int32_t from, int32_t length) {
        return decrypt ? QVCipher_DecryptUpdate(&context, out.data(), &outLength, plain.data() + from, length)
                       : QVCipher_EncryptUpdate(&context, out.data(), &outLength, plain.data() + from, length);
      };
      if (!decrypt) {
        // Decryption does not join a rest with the next call's input.
        ASSERT_EQ(0, update(0, 3));
        ASSERT_EQ(outLength, 0);
      }
      {
        // The first run completes the kept unit (or the first group), the
        // second one fails.
        FailingOpenSsl failing(1);
        EXPECT_EQ(QVCIPHER_NOT_REGISTERED, decrypt ? update(0, 80) : update(3, 37));
      }
      EXPECT_EQ(outLength, 0);
      EXPECT_TRUE(onlyFillOrZeros(out, 0xA5)) << toHex(out.data(), out.size());
      EXPECT_EQ(QVCIPHER_NULL_ARGUMENT, update(0, 8));
      QVCipher_ClearContext(&context);
    }
  }
  uint8_t mac[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int32_t macLength = -7;
  {
    FailingOpenSsl failing(0);
    EXPECT_EQ(QVCIPHER_NOT_REGISTERED, QVCipher_EncryptOnce(plain.data(), 40, key.data(), 8, mac, &macLength));
  }
  EXPECT_EQ(macLength, -7);
  EXPECT_EQ(toHex(mac, 8), "0102030405060708");
}

}  // namespace
