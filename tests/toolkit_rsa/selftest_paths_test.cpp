// The power-up self-tests as the module's load runs them, and their failure
// paths. Every case runs in a child process, so that each starts from a
// freshly loaded module (state 0, empty cipher registry).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "crypto/bigint/bn_random.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/hash.h"
#include "crypto/module_state.h"
#include "crypto/random.h"
#include "crypto/rsa/rsa_keys.h"
#include "crypto/toolkit.h"
#include "platform/random.h"

namespace {

// Runs `body` in a child; the child's exit code is the first failed check
// (0 when all held).
int inChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int32_t brokenBlock(uint8_t* out, const uint8_t* in, const void*, int32_t) {
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(in[i] ^ 1);
  return 0;
}

int32_t anyKey(void*, const uint8_t*, int32_t, int32_t) { return 0; }

TEST(PowerUpSelfTests, ReachTheOperationalStateWithTheCiphersRegistered) {
  EXPECT_EQ(0, inChild([] {
    if (QVCrypto_GetState() != QV_STATE_NOT_TESTED) return 1;
    if (QVCipher_IsRegistered(QVCIPHER_SEED)) return 2;
    if (QVToolkit_Startup() != 0 || QVCrypto_GetState() != QV_STATE_OPERATIONAL) return 3;
    for (int32_t id = QVCIPHER_SEED; id <= QVCIPHER_ARIA256; ++id)
      if (!QVCipher_IsRegistered(id)) return 4;
    // The slots these parts own are filled.
    QVCryptoOps& ops = g_QVCryptoOps;
    if (!ops.cipherRegister || !ops.cipherDecrypt || !ops.rsaSign || !ops.rsaDecodePublicKey ||
        !ops.rsaGetPublicKeyComponent || !ops.rsaGenerateKeyPair)
      return 5;
    return 0;
  }));
}

TEST(PowerUpSelfTests, SelfTestRunReportsEachFailure) {
  struct Case {
    const char* name;
    std::function<void()> inject;
    int expected;
  };
  const Case cases[] = {
      {"ARIA answers wrongly", [] { QVCipher_Register(QVCIPHER_ARIA192, anyKey, brokenBlock); }, 82},
      {"SEED answers wrongly", [] { QVCipher_Register(QVCIPHER_SEED, anyKey, brokenBlock); }, 83},
      // OAEP is the first test that needs the process-wide generator.
      {"no entropy for the generator", [] { plat::setRandomSourceForTest([](void*, size_t) { return false; }); },
       84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, inChild([&] {
      c.inject();
      return QVCrypto_SelfTest();
    }));
  }
}

TEST(PowerUpSelfTests, FailedSeedTestLeavesTheModuleFailed) {
  EXPECT_EQ(0, inChild([] {
    QVCipher_Register(QVCIPHER_SEED, anyKey, brokenBlock);
    if (QVCrypto_Initialize() != 0) return 1;
    if (QVCrypto_GetState() != QV_STATE_FAILED) return 2;
    for (int32_t id = QVCIPHER_ARIA128; id <= QVCIPHER_ARIA256; ++id)
      if (!QVCipher_IsRegistered(id)) return 3;
    uint8_t digest[64];
    if (QVHash_Digest(digest, QV_HASH_SHA256, digest, 1) != 15) return 4;
    QVCipherParams params{};
    params.mode = QVMODE_ECB;
    params.padding = QVPAD_NONE;
    QVCipherContext ctx;
    if (QVCipher_EncryptInit(&ctx, digest, 16, QVCIPHER_ARIA128, &params) != 15) return 5;
    // A second initialisation changes nothing.
    if (QVCrypto_Initialize() != 0 || QVCrypto_GetState() != QV_STATE_FAILED) return 6;
    return 0;
  }));
}

TEST(PowerUpSelfTests, FailedAriaTestRegistersNoSeed) {
  EXPECT_EQ(0, inChild([] {
    QVCipher_Register(QVCIPHER_ARIA192, anyKey, brokenBlock);
    QVCrypto_Initialize();
    if (QVCrypto_GetState() != QV_STATE_FAILED) return 1;
    return QVCipher_IsRegistered(QVCIPHER_SEED) ? 2 : 0;
  }));
}

TEST(PowerUpSelfTests, NonApprovedCipherIdsFollowTheFlag) {
  EXPECT_EQ(0, inChild([] {
    QVCrypto_Initialize();  // the self-tests alone leave the flag at 0
    QVCipherParams params{};
    params.mode = QVMODE_ECB;
    params.padding = QVPAD_NONE;
    QVCipherContext ctx;
    const uint8_t key[16] = {};
    if (QVCipher_EncryptInit(&ctx, key, 16, 0, &params) != 16) return 1;
    if (QVCipher_EncryptInit(&ctx, key, 8, QVCIPHER_DES, &params) != 16) return 2;
    if (QVCipher_EncryptInit(&ctx, key, 16, QVCIPHER_SEED, &params) != 0) return 3;
    QVCrypto_SetNonApprovedMode(1);
    if (QVCipher_EncryptInit(&ctx, key, 16, 0, &params) != QVCIPHER_NOT_REGISTERED) return 4;
    return 0;
  }));
}

// Prime generation draws from the toolkit's generator, never from OpenSSL's
// own RAND, which stays as the host program had it.
TEST(PowerUpSelfTests, BigNumberDrawsComeFromTheToolkitGenerator) {
  EXPECT_EQ(0, inChild([] {
    if (QVToolkit_Startup() != 0) return 1;
    EVP_RAND_CTX* primary = RAND_get0_primary(qvbn::libraryContext());
    if (!primary || std::string(EVP_RAND_get0_name(EVP_RAND_CTX_get0_rand(primary))) != "QV-HASH-DRBG") return 2;
    // Without entropy the toolkit's generator cannot start again, so key
    // generation fails, while OpenSSL's process-wide RAND still serves.
    plat::setRandomSourceForTest([](void*, size_t) { return false; });
    QVCrypto_Finalize();
    QVRsaPrivateKey priv{};
    QVRsaPublicKey pub{};
    if (QVRsa_GenerateKeyPair(&priv, &pub, 1024, 65537) == 0) return 3;
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return 4;
    return 0;
  }));
}

}  // namespace
