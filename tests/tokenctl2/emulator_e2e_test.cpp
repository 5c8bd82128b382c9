// LumoraControl.so as built, loaded with dlopen and driven through its S_
// exports against the emulated token over hidapi's API (daemon per test):
// PIN count-down, block and unblock; device authentication on, off and with
// a wrong master key; key pairs, signatures and decryption checked with
// OpenSSL; a certificate's R value rewritten and read back; key import under
// each cipher id.
#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "control_exports.h"
#include "openssl_helpers.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"

using tokenctl_test::ControlLibrary;
using namespace tokenctl2_test;

namespace {

// Runs the built library against an emulated token and checks both sides: the return codes and
// outputs of the exports, and the token's own state, fetched past the library through the
// emulator's control command. That same command sets up the token, injects error replies or loads
// a slot. Each test follows one path: configure the token where needed, load a fresh library with
// its session open, bind the exports, log in where the test needs the PIN, work, and finalize. A
// setting that has to differ for the library must be in place before it is loaded.
class EmulatedTokenExports : public ::testing::Test {
 protected:
  void card(const nlohmann::json& request) { emu.ctl({"card", "0", request.dump()}); }
  nlohmann::json state() { return nlohmann::json::parse(emu.ctl({"card", "0", R"({"cmd":"state"})"})); }

  // A fresh library (its own settings and state) with the token connected.
  std::unique_ptr<ControlLibrary> connect() { return connectedLibrary(LOGIN_DOUBLE, "e2e2"); }

  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // as well.
  void login(const SecondHalf& s) {
    const std::string& pin = plat::settings().resetPin;
    ASSERT_EQ(s.Login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
  }

  // k is the modulus length in bytes. The export gets a complete PKCS#1 block of that length,
  // already hashed and padded by the test, while OpenSSL verifies against the plain message.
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
  // Five wrong PINs take the counter from 4 to 0, and each gets the same code, the last one
  // included.
  for (int left = 4; left >= 0; --left) {
    EXPECT_EQ(s.Login(0, b, 8), 0xF02);
    EXPECT_EQ(state()["pinTries"], left);
  }
  // At zero tries even the right PIN is refused, with a code of its own.
  EXPECT_EQ(s.Login(0, g, 8), 0xF06);
  EXPECT_EQ(s.Login(0, nullptr, 0), 0xF00);
  // Sets the PIN and its tries on the token directly, as no login can get through any more.
  card({{"cmd", "set-pin"}, {"pin", good}, {"tries", 5}});
  EXPECT_EQ(s.Login(0, g, 8), 0);
  // A null PIN gets the same answer after a successful login as it did while the PIN was blocked.
  EXPECT_EQ(s.Login(0, nullptr, 0), 0xF00);
  // PIN mode 0: the change ends after the old PIN's verification.
  EXPECT_EQ(s.UpdatePIN(0, g, 8, b, 8), 0xFA0);
  // The old PIN still logs in, so the refused change replaced nothing.
  EXPECT_EQ(s.Login(0, g, 8), 0);
  // Starting at -1, the three outputs would add up to -3 if the call left them alone.
  int32_t a = -1, b4 = -1, b0 = -1;
  EXPECT_EQ(s.GetKeyPinStatus(0, &a, &b4, &b0), 0);
  EXPECT_EQ(a + b4 + b0, 0);
  EXPECT_EQ(s.Logout(0), 0);
  EXPECT_EQ(lib->Finalize(0), 0);
}

TEST_F(EmulatedTokenExports, DeviceAuthenticationOnOffAndWrongMasterKey) {
  // With status byte 0x00 a key pair is generated without device authentication; with 0x80, set
  // further down, the library authenticates on its own first.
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
    // A length of 8 is refused, while 16 is accepted.
    EXPECT_EQ(s.GetChallenge(0, 1, 8, challenge), 0xF04);
    EXPECT_EQ(s.GetChallenge(0, 1, 16, challenge), 0);
    // The same authentication by hand, its ciphers from OpenSSL.
    ASSERT_EQ(s.GetChallenge(0, 1, 16, challenge), 0);
    uint8_t info[94];
    int32_t infoLength = 94, freeSpace = 0, tries = 0;
    ASSERT_EQ(lib->GetTokenInfo(0, info, &infoLength, &freeSpace, &tries), 0);
    Bytes d(16);
    // Stretches 8 bytes of the token info, from offset 80, to 16 by appending their complement: a
    // byte 12 in the first half gives ED in the second.
    for (int i = 0; i < 8; ++i) d[i] = info[80 + i], d[8 + i] = static_cast<uint8_t>(~info[80 + i]);
    const plat::Settings& settings = plat::settings();
    const Bytes m(settings.controlMasterKey.begin(), settings.controlMasterKey.end());
    const Bytes f(settings.controlFiller.begin(), settings.controlFiller.end());
    const Bytes rc(challenge, challenge + 16);
    // Two steps lead to the session key: the master key encrypts d into a key for this token, and
    // that key encrypts the challenge. Each input is 16 bytes, so each result is again a full key.
    const Bytes sk = opensslEncrypt("seed-cbc", opensslEncrypt("seed-cbc", m, d), rc);
    // Host and card encrypt the same two parts in opposite order, filler first for the host and
    // challenge first for the card, so their cryptograms differ.
    Bytes hostInput = f, cardInput = rc;
    hostInput.insert(hostInput.end(), rc.begin(), rc.end());
    cardInput.insert(cardInput.end(), f.begin(), f.end());
    const Bytes cryptogram = opensslEncrypt("seed-cbc", sk, hostInput);
    uint8_t checkValue[8] = {};
    int32_t checkLength = sizeof checkValue;
    ASSERT_EQ(s.MutualAuthenticate(0, cryptogram.data(), 32, checkValue, &checkLength), 0);
    ASSERT_EQ(checkLength, 4);
    const Bytes expected = opensslEncrypt("seed-cbc", sk, cardInput);
    // Of the card's cryptogram only the first 4 bytes of the second block come back, at 16 to 19,
    // though the buffer offered 8.
    EXPECT_EQ(Bytes(checkValue, checkValue + 4), Bytes(expected.begin() + 16, expected.begin() + 20));

    // Makes the token answer the authentication command with 6982, which the library reports as
    // 0xF07 with an empty reply.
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
    // The token still has status byte 0x80, so generating needs the authentication first. With the
    // wrong key that fails, with the code the injected 6982 gave.
    EXPECT_EQ(s.GenerateKeyPair(0, 0x11, blob.data(), &slot), 0xF07);
    EXPECT_EQ(lib->Finalize(0), 0);
  }
  // The variable belongs to the whole process, so libraries loaded by later tests would read the
  // wrong key too.
  unsetenv("LUMORA_CONTROL_MASTER_KEY");
}

TEST_F(EmulatedTokenExports, KeyPairsSignAndDecrypt) {
  auto lib = connect();
  SecondHalf s(*lib);
  ASSERT_NO_FATAL_FAILURE(login(s));
  for (int32_t keyType : {0x11, 0x12}) {
    SCOPED_TRACE(keyType);
    // Room for the larger key: 256 bytes of modulus and 6 more. A 1024-bit key fills only 134 of
    // them.
    Bytes blob(262);
    int32_t slot = -1;
    ASSERT_EQ(s.GenerateKeyPair(0, keyType, blob.data(), &slot), 0);
    const size_t k = keyType == 0x11 ? 128 : 256;
    int32_t bits = 0;
    ASSERT_EQ(s.GetKeyLength(0, slot, &bits), 0);
    EXPECT_EQ(bits, static_cast<int32_t>(k * 8));
    Bytes again(262);
    ASSERT_EQ(s.GetPublicKey(0, slot, again.data()), 0);
    // Only the k + 6 bytes in use are compared, not the rest of the buffer.
    EXPECT_TRUE(std::equal(blob.begin(), blob.begin() + static_cast<long>(k + 6), again.begin()));

    const Bytes der = patternBytes(900, static_cast<uint8_t>(keyType));
    int32_t pushed = -1;
    // Commits the slot, which the token would otherwise still show as free when the next key pair
    // is generated.
    ASSERT_EQ(lib->PushCertificate(0, slot, der.data(), 900, 0, nullptr, &pushed), 0);
    EXPECT_EQ(state()["slots"][slot]["certLength"], 900);

    EVP_PKEY* key = publicKeyFromBlob(blob);
    ASSERT_NO_FATAL_FAILURE(signAndVerify(s, slot, key, k));
    const Bytes message = patternBytes(48, 0x3C);
    const Bytes cipher = encryptPkcs1With(key, message);
    EVP_PKEY_free(key);
    Bytes plain(k);
    // Capacity on entry and plaintext length on return, so 128 or 256 becomes 48.
    int32_t plainLength = static_cast<int32_t>(k);
    ASSERT_EQ(s.Decrypt(0, slot, cipher.data(), static_cast<int32_t>(k), 1, plain.data(), &plainLength), 0);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + plainLength), message);
  }
  EXPECT_EQ(lib->Finalize(0), 0);
}

TEST_F(EmulatedTokenExports, PutCertificateRIsReadBackFromTheLibraryAndTheToken) {
  constexpr int32_t kSlot = 2;
  const Bytes certificate = patternBytes(700, 0x42), first = patternBytes(20, 0x11), second = patternBytes(20, 0xA5);
  // Fills the slot on the token itself, so the library first meets the R value by reading it.
  card({{"cmd", "load-slot"}, {"slot", kSlot}, {"certificate", toHex(certificate)}, {"r", toHex(first)},
        {"generate", 1024}, {"commit", true}});
  auto readR = [](const ControlLibrary& lib) {
    Bytes r(20);
    EXPECT_EQ(lib.GetCertificateR(0, kSlot, r.data()), 0);
    return r;
  };
  {
    auto lib = connect();
    SecondHalf s(*lib);
    ASSERT_NO_FATAL_FAILURE(login(s));
    EXPECT_EQ(readR(*lib), first);  // now held by the library as well
    // A write the token refuses leaves the token's value readable.
    card({{"cmd", "inject"}, {"cla", 0}, {"ins", 0xDA}, {"p2", 0x41 + kSlot}, {"sw", "6982"}});
    EXPECT_EQ(lib->PutCertificateR(0, kSlot, second.data()), 0xF07);
    // The library must not have replaced its held value with the one the token refused.
    EXPECT_EQ(readR(*lib), first);
    EXPECT_EQ(state()["slots"][kSlot]["r"], toHex(first));

    ASSERT_EQ(lib->PutCertificateR(0, kSlot, second.data()), 0);
    EXPECT_EQ(state()["slots"][kSlot]["r"], toHex(second));
    // The value held since the first read has to give way to the new one.
    EXPECT_EQ(readR(*lib), second);
    EXPECT_EQ(state()["slots"][kSlot]["certLength"], 700);  // the certificate stays
    EXPECT_EQ(lib->Finalize(0), 0);
  }
  auto fresh = connect();  // nothing held yet: read from the token
  SecondHalf s(*fresh);
  ASSERT_NO_FATAL_FAILURE(login(s));
  EXPECT_EQ(readR(*fresh), second);
  EXPECT_EQ(fresh->Finalize(0), 0);
}

TEST_F(EmulatedTokenExports, ImportUnderEachCipherIdSignsForTheOriginalKey) {
  RsaKey key(1024);
  const Bytes n = key.modulus(), e = key.exponent4(), d = key.privateExponent();
  const Bytes p = key.crtPart(OSSL_PKEY_PARAM_RSA_FACTOR1), q = key.crtPart(OSSL_PKEY_PARAM_RSA_FACTOR2),
              dp = key.crtPart(OSSL_PKEY_PARAM_RSA_EXPONENT1), dq = key.crtPart(OSSL_PKEY_PARAM_RSA_EXPONENT2),
              qi = key.crtPart(OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  // Moves to the next import form with each cipher id: 0x10 gets the CRT form, 0x20 the CRT form
  // with lengths and 0x40 the modulus and private exponent.
  int form = 0;
  for (int cipherId : {0x10, 0x20, 0x40}) {
    SCOPED_TRACE(cipherId);
    card({{"cmd", "configure"}, {"cipherId", cipherId}});
    auto lib = connect();
    SecondHalf s(*lib);
    ASSERT_NO_FATAL_FAILURE(login(s));
    int32_t slot = -1, slotOut = -1;
    // With -1 as the slot the library picks one and returns it; the private key import has to name
    // that same slot.
    ASSERT_EQ(s.StorePublicKey(0, -1, 1024, n.data(), e.data(), &slot), 0);
    switch (form++ % 3) {
      case 0:
        ASSERT_EQ(s.StorePrivateKeyCRT(0, slot, 1024, p.data(), q.data(), dp.data(), dq.data(), qi.data(), &slotOut), 0);
        break;
      case 1:
        // Each CRT part is half the 128-byte modulus, so 64 bytes.
        ASSERT_EQ(s.StorePrivateKeyCRT_v2(0, slot, 1024, p.data(), 64, q.data(), 64, dp.data(), 64, dq.data(), 64,
                                          qi.data(), 64, &slotOut),
                  0);
        break;
      default:
        ASSERT_EQ(s.StorePrivateKey(0, slot, 1024, n.data(), d.data(), &slotOut), 0);
    }
    EXPECT_EQ(slotOut, slot);
    // Verifying with the original OpenSSL key shows that the private part arrived intact under
    // this cipher.
    ASSERT_NO_FATAL_FAILURE(signAndVerify(s, slot, key.key, 128));
    EXPECT_EQ(lib->Finalize(0), 0);
  }
}

}  // namespace
