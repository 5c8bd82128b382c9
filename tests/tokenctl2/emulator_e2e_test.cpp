// LumoraControl.so as built, loaded with dlopen and driven through its S_
// exports against the emulated token over hidapi's API (daemon per test):
// PIN count-down, block and unblock; device authentication on, off and with
// a wrong master key; key pairs, signatures and decryption checked with
// OpenSSL; key import under each cipher id.
#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "control_library.h"
#include "openssl_helpers.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"

using tokenctl_test::ControlLibrary;
using namespace tokenctl2_test;

namespace {

constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);

// The exports of the PIN, key, import and authentication parts.
struct SecondHalf {
  explicit SecondHalf(const ControlLibrary& lib) {
    bind(lib, Login, "S_Login");
    bind(lib, Logout, "S_Logout");
    bind(lib, UpdatePIN, "S_UpdatePIN");
    bind(lib, GetKeyPinStatus, "S_GetKeyPinStatus");
    bind(lib, GenerateKeyPair, "S_GenerateKeyPair");
    bind(lib, GetKeyLength, "S_GetKeyLength");
    bind(lib, GetPublicKey, "S_GetPublicKey");
    bind(lib, GenerateSignature, "S_GenerateSignature");
    bind(lib, Decrypt, "S_Decrypt");
    bind(lib, StorePublicKey, "S_StorePublicKey");
    bind(lib, StorePrivateKey, "S_StorePrivateKey");
    bind(lib, StorePrivateKeyCRT, "S_StorePrivateKeyCRT");
    bind(lib, StorePrivateKeyCRT_v2, "S_StorePrivateKeyCRT_v2");
    bind(lib, GetChallenge, "S_GetChallenge");
    bind(lib, MutualAuthenticate, "S_MutualAuthenticate");
    bind(lib, InitializeToken, "S_InitializeToken");
  }
  template <typename Fn>
  void bind(const ControlLibrary& lib, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(lib.optional(name));
    EXPECT_NE(fn, nullptr) << name;
  }
  int32_t (*Login)(int32_t, const uint8_t*, int32_t) = nullptr;
  int32_t (*Logout)(int32_t) = nullptr;
  int32_t (*UpdatePIN)(int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t) = nullptr;
  int32_t (*GetKeyPinStatus)(int32_t, int32_t*, int32_t*, int32_t*) = nullptr;
  int32_t (*GenerateKeyPair)(int32_t, int32_t, uint8_t*, int32_t*) = nullptr;
  int32_t (*GetKeyLength)(int32_t, int32_t, int32_t*) = nullptr;
  int32_t (*GetPublicKey)(int32_t, int32_t, uint8_t*) = nullptr;
  int32_t (*GenerateSignature)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*) = nullptr;
  int32_t (*Decrypt)(int32_t, int32_t, const uint8_t*, int32_t, int32_t, uint8_t*, int32_t*) = nullptr;
  int32_t (*StorePublicKey)(int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*, int32_t*) = nullptr;
  int32_t (*StorePrivateKey)(int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*, int32_t*) = nullptr;
  int32_t (*StorePrivateKeyCRT)(int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*, const uint8_t*,
                                const uint8_t*, const uint8_t*, int32_t*) = nullptr;
  int32_t (*StorePrivateKeyCRT_v2)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t,
                                   const uint8_t*, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t,
                                   int32_t*) = nullptr;
  int32_t (*GetChallenge)(int32_t, int32_t, int32_t, uint8_t*) = nullptr;
  int32_t (*MutualAuthenticate)(int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*) = nullptr;
  int32_t (*InitializeToken)(int32_t, const uint8_t*, int32_t) = nullptr;
};

class EmulatedTokenExports : public ::testing::Test {
 protected:
  void card(const nlohmann::json& request) { emu.ctl({"card", "0", request.dump()}); }
  nlohmann::json state() { return nlohmann::json::parse(emu.ctl({"card", "0", R"({"cmd":"state"})"})); }

  // A fresh library (its own settings and state) with the token connected.
  std::unique_ptr<ControlLibrary> connect() {
    auto lib = std::make_unique<ControlLibrary>(LOGIN_DOUBLE, "e2e2");
    std::vector<char> names(256);
    int32_t length = 256;
    EXPECT_EQ(lib->GetTokenList(names.data(), &length), 0);
    EXPECT_EQ(lib->OpenSession(kNoPrompt), 0);
    return lib;
  }

  void login(const SecondHalf& s) {
    const std::string& pin = plat::settings().resetPin;
    ASSERT_EQ(s.Login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
  }

  void signAndVerify(const SecondHalf& s, int32_t slot, EVP_PKEY* key, size_t k) {
    const Bytes message = patternBytes(99, static_cast<uint8_t>(slot));
    const Bytes block = pkcs1Sha256Block(message, k);
    Bytes signature(k);
    ASSERT_EQ(s.GenerateSignature(0, slot, block.data(), static_cast<int32_t>(k), signature.data()), 0);
    EXPECT_TRUE(verifySha256(key, message, signature));
  }

  lumora::test::EmulatorFixture emu;
};

TEST_F(EmulatedTokenExports, PinCountsDownBlocksAndIsUnblocked) {
  auto lib = connect();
  SecondHalf s(*lib);
  const std::string bad = "00000000", good = plat::settings().resetPin;
  const auto* b = reinterpret_cast<const uint8_t*>(bad.data());
  const auto* g = reinterpret_cast<const uint8_t*>(good.data());
  for (int left = 4; left >= 0; --left) {
    EXPECT_EQ(s.Login(0, b, 8), 0xF02);
    EXPECT_EQ(state()["pinTries"], left);
  }
  EXPECT_EQ(s.Login(0, g, 8), 0xF06);
  EXPECT_EQ(s.Login(0, nullptr, 0), 0xF00);
  card({{"cmd", "set-pin"}, {"pin", good}, {"tries", 5}});
  EXPECT_EQ(s.Login(0, g, 8), 0);
  EXPECT_EQ(s.Login(0, nullptr, 0), 0xF00);
  // PIN mode 0: the change ends after the old PIN's verification.
  EXPECT_EQ(s.UpdatePIN(0, g, 8, b, 8), 0xFA0);
  EXPECT_EQ(s.Login(0, g, 8), 0);
  int32_t a = -1, b4 = -1, b0 = -1;
  EXPECT_EQ(s.GetKeyPinStatus(0, &a, &b4, &b0), 0);
  EXPECT_EQ(a + b4 + b0, 0);
  EXPECT_EQ(s.Logout(0), 0);
  EXPECT_EQ(lib->Finalize(0), 0);
}

TEST_F(EmulatedTokenExports, DeviceAuthenticationOnOffAndWrongMasterKey) {
  card({{"cmd", "configure"}, {"statusByte", 0x00}, {"cipherId", 0x20}});
  {
    auto lib = connect();
    SecondHalf s(*lib);
    Bytes blob(262);
    int32_t slot = -1;
    ASSERT_EQ(s.GenerateKeyPair(0, 0x11, blob.data(), &slot), 0);
    EXPECT_FALSE(state()["token"]["authenticated"].get<bool>());
    EXPECT_EQ(lib->Finalize(0), 0);
  }
  card({{"cmd", "configure"}, {"statusByte", 0x80}});
  {
    auto lib = connect();
    SecondHalf s(*lib);
    Bytes blob(262);
    int32_t slot = -1;
    ASSERT_EQ(s.GenerateKeyPair(0, 0x11, blob.data(), &slot), 0);
    EXPECT_TRUE(state()["token"]["authenticated"].get<bool>());
    uint8_t challenge[16];
    EXPECT_EQ(s.GetChallenge(0, 1, 8, challenge), 0xF04);
    EXPECT_EQ(s.GetChallenge(0, 1, 16, challenge), 0);
    card({{"cmd", "inject"}, {"cla", 0}, {"ins", 0x82}, {"sw", "6982"}});
    uint8_t reply[8] = {1};
    int32_t replyLength = sizeof reply;
    EXPECT_EQ(s.MutualAuthenticate(0, challenge, 16, reply, &replyLength), 0xF07);
    EXPECT_EQ(replyLength, 0);
    const std::string pin = "12121212";
    EXPECT_EQ(s.InitializeToken(0, reinterpret_cast<const uint8_t*>(pin.data()), 8), 0xFA0);
    EXPECT_EQ(lib->Finalize(0), 0);
  }
  // The library reads its settings when it is loaded: a different M there.
  setenv("LUMORA_CONTROL_MASTER_KEY", "00112233445566778899AABBCCDDEEFF", 1);
  {
    auto lib = connect();
    SecondHalf s(*lib);
    Bytes blob(262);
    int32_t slot = -1;
    EXPECT_EQ(s.GenerateKeyPair(0, 0x11, blob.data(), &slot), 0xF07);
    EXPECT_EQ(lib->Finalize(0), 0);
  }
  unsetenv("LUMORA_CONTROL_MASTER_KEY");
}

TEST_F(EmulatedTokenExports, KeyPairsSignAndDecrypt) {
  auto lib = connect();
  SecondHalf s(*lib);
  ASSERT_NO_FATAL_FAILURE(login(s));
  for (int32_t keyType : {0x11, 0x12}) {
    SCOPED_TRACE(keyType);
    Bytes blob(262);
    int32_t slot = -1;
    ASSERT_EQ(s.GenerateKeyPair(0, keyType, blob.data(), &slot), 0);
    const size_t k = keyType == 0x11 ? 128 : 256;
    int32_t bits = 0;
    ASSERT_EQ(s.GetKeyLength(0, slot, &bits), 0);
    EXPECT_EQ(bits, static_cast<int32_t>(k * 8));
    Bytes again(262);
    ASSERT_EQ(s.GetPublicKey(0, slot, again.data()), 0);
    EXPECT_TRUE(std::equal(blob.begin(), blob.begin() + static_cast<long>(k + 6), again.begin()));

    const Bytes der = patternBytes(900, static_cast<uint8_t>(keyType));
    int32_t pushed = -1;
    ASSERT_EQ(lib->PushCertificate(0, slot, der.data(), 900, 0, nullptr, &pushed), 0);
    EXPECT_EQ(state()["slots"][slot]["certLength"], 900);

    EVP_PKEY* key = publicKeyFromBlob(blob);
    ASSERT_NO_FATAL_FAILURE(signAndVerify(s, slot, key, k));
    const Bytes message = patternBytes(48, 0x3C);
    const Bytes cipher = encryptPkcs1With(key, message);
    EVP_PKEY_free(key);
    Bytes plain(k);
    int32_t plainLength = static_cast<int32_t>(k);
    ASSERT_EQ(s.Decrypt(0, slot, cipher.data(), static_cast<int32_t>(k), 1, plain.data(), &plainLength), 0);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + plainLength), message);
  }
  EXPECT_EQ(lib->Finalize(0), 0);
}

TEST_F(EmulatedTokenExports, ImportUnderEachCipherIdSignsForTheOriginalKey) {
  RsaKey key(1024);
  const Bytes n = key.modulus(), e = key.exponent4(), d = key.privateExponent();
  const Bytes p = key.crtPart(OSSL_PKEY_PARAM_RSA_FACTOR1), q = key.crtPart(OSSL_PKEY_PARAM_RSA_FACTOR2),
              dp = key.crtPart(OSSL_PKEY_PARAM_RSA_EXPONENT1), dq = key.crtPart(OSSL_PKEY_PARAM_RSA_EXPONENT2),
              qi = key.crtPart(OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  int form = 0;
  for (int cipherId : {0x10, 0x20, 0x40}) {
    SCOPED_TRACE(cipherId);
    card({{"cmd", "configure"}, {"cipherId", cipherId}});
    auto lib = connect();
    SecondHalf s(*lib);
    ASSERT_NO_FATAL_FAILURE(login(s));
    int32_t slot = -1, slotOut = -1;
    ASSERT_EQ(s.StorePublicKey(0, -1, 1024, n.data(), e.data(), &slot), 0);
    switch (form++ % 3) {
      case 0:
        ASSERT_EQ(s.StorePrivateKeyCRT(0, slot, 1024, p.data(), q.data(), dp.data(), dq.data(), qi.data(), &slotOut), 0);
        break;
      case 1:
        ASSERT_EQ(s.StorePrivateKeyCRT_v2(0, slot, 1024, p.data(), 64, q.data(), 64, dp.data(), 64, dq.data(), 64,
                                          qi.data(), 64, &slotOut),
                  0);
        break;
      default:
        ASSERT_EQ(s.StorePrivateKey(0, slot, 1024, n.data(), d.data(), &slotOut), 0);
    }
    EXPECT_EQ(slotOut, slot);
    ASSERT_NO_FATAL_FAILURE(signAndVerify(s, slot, key.key, 128));
    EXPECT_EQ(lib->Finalize(0), 0);
  }
}

}  // namespace
