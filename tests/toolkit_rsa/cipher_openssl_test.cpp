// SEED and ARIA in every mode OpenSSL has, both ways, against OpenSSL.
#include <gtest/gtest.h>

#include <random>

#include "crypto/cipher/cipher_engine.h"
#include "tests/toolkit_rsa/openssl_ciphers.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

using toolkit_test::opensslCrypt;
using toolkit_test::toHex;

namespace {

// One row of the mode table: the OpenSSL suffix beside the engine settings that have to give the
// same bytes.
struct Mode {
  const char* suffix;  // OpenSSL's name for the mode
  int32_t mode;
  // Counted in bytes. CFB8 and CFB share QVMODE_CFB and differ only here, 1 against 16.
  int32_t feedback;
  bool hasPadding;
};

const Mode kModes[] = {
    {"ECB", QVMODE_ECB, 0, true}, {"CBC", QVMODE_CBC, 0, true}, {"CFB8", QVMODE_CFB, 1, false},
    {"CFB", QVMODE_CFB, 16, false}, {"OFB", QVMODE_OFB, 16, false}, {"CTR", QVMODE_CTR, 0, false},
};

struct Cipher {
  // Joined to the mode's suffix with a hyphen, as in "ARIA-192-CFB8", so it has to be spelled the
  // way OpenSSL spells it.
  const char* prefix;
  int32_t id;
  size_t keyLength;
};

const Cipher kCiphers[] = {
    {"SEED", QVCIPHER_SEED, 16}, {"ARIA-128", QVCIPHER_ARIA128, 16},
    {"ARIA-192", QVCIPHER_ARIA192, 24}, {"ARIA-256", QVCIPHER_ARIA256, 32}};

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(CipherAgainstOpenSsl, EveryModeBothWays) {
  toolkit_test::startToolkit();
  // The fixed seed repeats the same keys, IVs and plaintexts on each run. Adding a case shifts the
  // data of the cases after it.
  std::mt19937 rng(4269);
  int compared = 0;
  for (const Cipher& cipher : kCiphers) {
    for (const Mode& mode : kModes) {
      const std::string name = std::string(cipher.prefix) + "-" + mode.suffix;
      if (!toolkit_test::opensslCipher(name)) continue;  // OpenSSL has no SEED-CFB8 or SEED-CTR
      for (size_t length : {0, 16, 48, 1000, 4096}) {
        for (bool pad : {false, true}) {
          if (pad && !mode.hasPadding) continue;
          // CFB-8 and CTR take any length; the other modes whole blocks.
          const bool anyLength = mode.feedback == 1 || mode.mode == QVMODE_CTR;
          // Only 1000 is not a whole number of blocks (1000 % 16 is 8), so it runs padded, or in
          // CFB-8 and CTR.
          if (!pad && !anyLength && length % 16) continue;
          SCOPED_TRACE(name + " length " + std::to_string(length) + (pad ? " PKCS#7" : ""));
          const auto key = randomBytes(rng, cipher.keyLength);
          const auto iv = mode.mode == QVMODE_ECB ? std::vector<uint8_t>{} : randomBytes(rng, 16);
          // The 5 extra bytes make the any-length modes end in a partial block: 16 becomes 21.
          auto plain = randomBytes(rng, length + (anyLength ? 5 : 0));
          plain.reserve(plain.size() + 1);  // an empty input still has an address
          QVCipherParams params{};
          params.mode = mode.mode;
          params.feedbackLength = mode.feedback;
          params.padding = pad ? QVPAD_PKCS7 : QVPAD_NONE;
          std::copy(iv.begin(), iv.end(), params.iv);
          params.ivLength = int32_t(iv.size());

          // PKCS#7 adds 1 to 16 bytes, the full 16 when the input is whole blocks, so an empty
          // padded input gives 16.
          std::vector<uint8_t> ours(plain.size() + 16);
          int32_t oursLength = 0;
          ASSERT_EQ(0, QVCipher_Encrypt(ours.data(), &oursLength, plain.data(), int32_t(plain.size()), key.data(),
                                        int32_t(key.size()), cipher.id, &params));
          ours.resize(size_t(oursLength));
          auto theirs = opensslCrypt(name, true, pad, key, iv, plain);
          theirs.reserve(theirs.size() + 1);
          EXPECT_EQ(toHex(theirs), toHex(ours));

          std::vector<uint8_t> back(theirs.size() + 16);
          int32_t backLength = 0;
          // The directions are crossed: the engine decrypts OpenSSL's output here, and OpenSSL
          // decrypts the engine's below.
          ASSERT_EQ(0, QVCipher_Decrypt(back.data(), &backLength, theirs.data(), int32_t(theirs.size()), key.data(),
                                        int32_t(key.size()), cipher.id, &params));
          back.resize(size_t(backLength));
          EXPECT_EQ(toHex(plain), toHex(back));
          EXPECT_EQ(toHex(plain), toHex(opensslCrypt(name, false, pad, key, iv, ours)));
          ++compared;
        }
      }
    }
  }
  // Names OpenSSL lacks are skipped silently, so this floor catches a run that compared too
  // little. The full table gives 134 comparisons: 36 for each ARIA size and 26 for SEED.
  EXPECT_GT(compared, 80);
}

}  // namespace
