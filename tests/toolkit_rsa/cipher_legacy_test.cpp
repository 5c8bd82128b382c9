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
#include "tests/toolkit_rsa/toolkit_setup.h"

using toolkit_test::hex;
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

// Never a null data() (the engine refuses a null input, even an empty one).
Bytes message(size_t n) {
  Bytes v(n + 1);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 5);
  v.resize(n);
  return v;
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
  const std::string iv = "F0E1D2C3B4A59687";
  for (const Case& c : cases) {
    // Lengths around the block: empty, short, whole, long enough for the
    // many-block runs.
    for (size_t length : {size_t(0), size_t(5), size_t(8), size_t(67), size_t(200)}) {
      // Without padding the engine takes whole units only.
      const size_t unit = c.mode == QVMODE_ECB ? 8 : size_t(c.feedback);
      if (!c.pad && length % unit != 0) continue;
      SCOPED_TRACE(std::string(c.openssl) + " " + std::to_string(length));
      const Bytes plain = message(length);
      Bytes expected = opensslEnc(c.openssl, c.key, c.mode == QVMODE_ECB ? "" : iv, plain, c.pad);
      expected.reserve(expected.size() + 1);  // a real pointer even when empty
      QVCipherParams params{};
      params.keySetupArgument = c.effectiveBits;
      params.mode = c.mode;
      params.feedbackLength = c.feedback;
      params.padding = c.pad ? QVPAD_PKCS7 : QVPAD_NONE;
      if (c.mode != QVMODE_ECB) {
        const Bytes ivBytes = hex(iv);
        std::copy(ivBytes.begin(), ivBytes.end(), params.iv);
        params.ivLength = 8;
      }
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

// The effective key bits change RC2's key schedule: the same 16-byte key
// with 40 and with 128 effective bits gives other ciphertext, and a context
// set up with one does not decrypt the other's.
TEST_F(LegacyCiphers, Rc2EffectiveBitsAreUsed) {
  const Bytes key = hex("00112233445566778899AABBCCDDEEFF");
  const Bytes plain = message(16);
  QVCipherParams params{};
  params.mode = QVMODE_ECB;
  params.padding = QVPAD_NONE;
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
  QVCipherParams params{};
  params.mode = QVMODE_ECB;
  params.padding = QVPAD_NONE;
  QVCipherContext context;
  const Bytes key = hex("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(QVCIPHER_NOT_REGISTERED, QVCipher_EncryptInit(&context, key.data(), 16, QVCIPHER_RC4, &params));
  EXPECT_EQ(0, QVCipher_IsRegistered(QVCIPHER_RC4));

  // The CMP MAC: the last DES-CBC block of the zero-padded data, zero IV.
  for (size_t length : {size_t(0), size_t(7), size_t(8), size_t(30)}) {
    SCOPED_TRACE(length);
    const Bytes data = message(length);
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

}  // namespace
