// Key-pair generation, signing, decryption and random numbers through the
// module's function list over the emulated token: the key handles and
// mechanisms refused at init, which calls end an operation and which keep
// it; and the random draws in chunks, in-process with a generator that
// fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/toolkit_tables.h"
#include "entry_steps.h"
#include "platform/settings.h"
#include "service/random.h"
#include "tests/pkcs11/core_over_emulator.h"

namespace {

// PKCS#11 requires the serial flag on every open. The read-write flag is there because the tests
// generate key pairs on the token.
constexpr CK_FLAGS kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

class CryptoEntryPoints : public EntryOverEmulator {};

// A 1024-bit signing key pair generated in session `h`; its private key.
CK_OBJECT_HANDLE generateSigningKey(CK_FUNCTION_LIST* f, Steps& s, CK_SESSION_HANDLE h, CK_MECHANISM_TYPE type) {
  CK_ULONG bits = 1024;
  CK_BYTE yes = CK_TRUE, id[] = {0x4B, 0x31};
  CK_ATTRIBUTE pub[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_ID, id, sizeof id}};
  CK_ATTRIBUTE priv[] = {{CKA_ID, id, sizeof id}, {CKA_SIGN, &yes, 1}};
  CK_MECHANISM mechanism{type, nullptr, 0};
  // Both handles start at 0, which the test below shows is no valid key handle. A caller that
  // ignores a refused generation is then left with an unusable handle.
  CK_OBJECT_HANDLE pubKey = 0, privKey = 0;
  s.add("generate with mechanism " + std::to_string(type),
        f->C_GenerateKeyPair(h, &mechanism, pub, 2, priv, 2, &pubKey, &privKey));
  return privKey;
}

TEST_F(CryptoEntryPoints, InitChecksAndWhichCallsEndAnOperation) {
  const std::string pin = plat::settings().resetPin;
  emu.ctl({"finger", "0", "aaa"});
  // Each step adds a line with its name and its CK_RV in hex, and the whole text is compared at
  // the end. The order of the calls is therefore part of the test, and each step relies on the
  // operation state the previous ones left.
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    s.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SESSION_HANDLE h = s.open("open", 1, kRW);
    CK_BYTE random[16];
    s.add("random before login", f->C_GenerateRandom(h, random, sizeof random));
    // The same request is repeated after login, where it succeeds. Only the missing login can
    // explain the refusal here.
    generateSigningKey(f, s, h, CKM_RSA_PKCS_KEY_PAIR_GEN);
    s.add("login", f->C_Login(h, CKU_USER, p, pin.size()));
    generateSigningKey(f, s, h, CKM_RSA_X9_31_KEY_PAIR_GEN);
    const CK_OBJECT_HANDLE key = generateSigningKey(f, s, h, CKM_RSA_PKCS_KEY_PAIR_GEN);
    // No call is made here; the fixed CKR_OK just puts the handle number into the compared text.
    s.add("private key handle " + std::to_string(key), CKR_OK);  // key index 0

    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0}, md5{CKM_MD5_RSA_PKCS, nullptr, 0}, oaep{CKM_RSA_PKCS_OAEP, nullptr, 0},
        x509{CKM_RSA_X_509, nullptr, 0};
    // Handles that name no key of the token.
    for (CK_OBJECT_HANDLE bad : {0ul, 29ul, 35ul, 36ul, 38ul}) {
      // A refused init must not start an operation. If one did, the first valid init below would
      // return 90 instead of 0.
      s.add("sign init key " + std::to_string(bad), f->C_SignInit(h, &rsa, bad));
      s.add("decrypt init key " + std::to_string(bad), f->C_DecryptInit(h, &rsa, bad));
    }
    s.add("sign init MD5", f->C_SignInit(h, &md5, key));
    s.add("decrypt init OAEP", f->C_DecryptInit(h, &oaep, key));
    s.add("decrypt init X.509", f->C_DecryptInit(h, &x509, key));
    s.add("sign init null mechanism", f->C_SignInit(h, nullptr, key));

    // 118 bytes do not fit a 1024-bit block: the failure ends the signature.
    std::vector<CK_BYTE> data(118, 0x61), sig(256);
    CK_ULONG sigLength = sig.size();
    s.add("sign init", f->C_SignInit(h, &rsa, key));
    // PKCS#1 v1.5 padding takes at least 11 bytes of the 128-byte block, leaving 117 for data. 118
    // is thus the smallest length that fails and 117, used below, the largest that signs.
    s.add("sign 118 bytes", f->C_Sign(h, data.data(), 118, sig.data(), &sigLength));
    // Succeeds only if the failed call ended its operation. It also starts the signature that the
    // length query and the short buffer below work on.
    s.add("sign init after the failure", f->C_SignInit(h, &rsa, key));
    // A length query and a short buffer keep it; a signature ends it.
    sigLength = 0;
    // A null output pointer asks only for the size, which comes back as 128.
    s.add("sign length query", f->C_Sign(h, data.data(), 117, nullptr, &sigLength));
    s.add("length " + std::to_string(sigLength), CKR_OK);
    s.add("sign init during the signature", f->C_SignInit(h, &rsa, key));
    // 100 is less than the 128 bytes needed, so the call returns 150 and the signature can be
    // tried again.
    sigLength = 100;
    s.add("sign into 100 bytes", f->C_Sign(h, data.data(), 117, sig.data(), &sigLength));
    // The length is both input and output, so it is set back to the buffer's real size before the
    // retry.
    sigLength = sig.size();
    s.add("sign", f->C_Sign(h, data.data(), 117, sig.data(), &sigLength));
    s.add("signature length " + std::to_string(sigLength), CKR_OK);
    s.add("sign once more", f->C_Sign(h, data.data(), 117, sig.data(), &sigLength));
    // Multi-part signing is not offered and leaves nothing active.
    s.add("sign init", f->C_SignInit(h, &rsa, key));
    // The update answers 54 and still ends the operation, which the 91 from the next C_Sign shows.
    s.add("sign update", f->C_SignUpdate(h, data.data(), 16));
    s.add("sign after the update", f->C_Sign(h, data.data(), 16, sig.data(), &sigLength));
    s.add("sign init after the update", f->C_SignInit(h, &rsa, key));
    s.add("sign final", f->C_SignFinal(h, sig.data(), &sigLength));
    s.add("sign init after the final", f->C_SignInit(h, &rsa, key));
    // An unknown session also gets 54 and not an invalid-handle error, so the handle plays no part
    // in this answer. The signature started just above on the real session stays active.
    s.add("sign update, unknown session", f->C_SignUpdate(h + 7, data.data(), 16));

    // A decryption the token refuses (no ciphertext of that key) ends too.
    std::vector<CK_BYTE> cipher(128, 0x33), plain(128);
    CK_ULONG plainLength = plain.size();
    // A signature is still active in this session, yet this init succeeds. Signing and decryption
    // are tracked separately.
    s.add("decrypt init", f->C_DecryptInit(h, &rsa, key));
    s.add("decrypt what is no ciphertext", f->C_Decrypt(h, cipher.data(), 128, plain.data(), &plainLength));
    s.add("decrypt init after the failure", f->C_DecryptInit(h, &rsa, key));
    s.add("decrypt init during the decryption", f->C_DecryptInit(h, &rsa, key));

    // Filled with zeros so that bytes the generator never reached can be recognized.
    std::vector<CK_BYTE> many(20000, 0);
    s.add("random 20000", f->C_GenerateRandom(h, many.data(), many.size()));
    // Looks at the last 1000 bytes, which a draw that stopped early would leave at zero. Random
    // data holds about four zeros there (1000 / 256), far below the limit of 100.
    s.add(std::string("random filled ") + (std::count(many.begin() + 19000, many.end(), 0) < 100 ? "yes" : "no"),
          CKR_OK);
    s.add("random into null", f->C_GenerateRandom(h, nullptr, 8));
    s.add("seed", f->C_SeedRandom(h, many.data(), 32));
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  // Return values are hex: 101 not logged in, 70 mechanism invalid, 60 key handle invalid, 7 bad
  // arguments, 21 data length out of range, 90 operation active, 91 operation not initialized, 150
  // buffer too small, 54 not supported and 5 general error. Handles, lengths and mechanism numbers
  // within the step names are decimal, so mechanism 10 is the X9.31 generator.
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "random before login 101\n"
            "generate with mechanism 0 101\n"
            "login 0\n"
            "generate with mechanism 10 70\n"
            "generate with mechanism 0 0\n"
            "private key handle 3 0\n"
            "sign init key 0 60\n"
            "decrypt init key 0 60\n"
            "sign init key 29 60\n"
            "decrypt init key 29 60\n"
            "sign init key 35 60\n"
            "decrypt init key 35 60\n"
            "sign init key 36 60\n"
            "decrypt init key 36 60\n"
            "sign init key 38 60\n"
            "decrypt init key 38 60\n"
            "sign init MD5 70\n"
            "decrypt init OAEP 70\n"
            "decrypt init X.509 70\n"
            "sign init null mechanism 7\n"
            "sign init 0\n"
            "sign 118 bytes 21\n"
            "sign init after the failure 0\n"
            "sign length query 0\n"
            "length 128 0\n"
            "sign init during the signature 90\n"
            "sign into 100 bytes 150\n"
            "sign 0\n"
            "signature length 128 0\n"
            "sign once more 91\n"
            "sign init 0\n"
            "sign update 54\n"
            "sign after the update 91\n"
            "sign init after the update 0\n"
            "sign final 54\n"
            "sign init after the final 0\n"
            "sign update, unknown session 54\n"
            "decrypt init 0\n"
            "decrypt what is no ciphertext 5\n"
            "decrypt init after the failure 0\n"
            "decrypt init during the decryption 90\n"
            "random 20000 0\n"
            "random filled yes 0\n"
            "random into null 7\n"
            "seed 0\n"
            "C_Finalize 0\n");
}

// A close of all sessions that the token refuses for the last one still
// frees every handle.
TEST(CloseAllSessions, ACloseTheTokenRefusesFreesEveryHandle) {
  // Runs against a fake token library steered by environment variables, since the close has to
  // fail on demand.
  ModuleHarness harness(FAKE_FULL_DIR);
  const std::string output = runSteps(harness, {{"FAKE_TOKEN_LIST", "Lumora Token"}, {"FAKE_CLOSE_RESULT", "FC3"}},
                                      [](CK_FUNCTION_LIST* f, Steps& s) {
    s.add("C_Initialize", f->C_Initialize(nullptr));
    s.open("open", 1, kRW);
    s.open("open", 1, kRW);
    // The token's refusal does not reach the caller, who gets 0. Both handles must then answer b3,
    // session handle invalid, and the next open gets handle 1 again.
    s.add("close all", f->C_CloseAllSessions(1));
    s.state("first", 1);
    s.state("second", 2);
    s.open("open again", 1, kRW);
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "open 0 handle 2\n"
            "close all 0\n"
            "first info b3\n"
            "second info b3\n"
            "open again 0 handle 1\n"
            "C_Finalize 0\n");
}

// The draws of C_GenerateRandom: never more than the generator gives at
// once, and a failed draw is the call's failure.
TEST(GenerateRandom, DrawsInChunksAndReportsAFailedGenerator) {
  // Static because the replacement generator is a plain function pointer, and its lambda cannot
  // capture locals. Their values outlive a case, so the loop resets both each time.
  static std::vector<size_t> draws;
  static size_t failAt;
  // The table is shared by the whole process, so the original function is put back at the end for
  // later tests.
  auto saved = g_QVCryptoOps.randomGenerate;
  g_QVCryptoOps.randomGenerate = [](uint8_t* out, size_t length) -> int {
    draws.push_back(length);
    std::memset(out, 0xA5, length);
    // The current draw is recorded before this comparison, so failAt counts from 1 and 0 never
    // matches.
    return draws.size() == failAt ? 302 : 0;
  };
  struct Case {
    CK_ULONG length;
    size_t failAt;
    CK_RV rv;
    std::vector<size_t> draws;
  } cases[] = {
      {0, 0, CKR_OK, {}},
      {8192, 0, CKR_OK, {8192}},
      {8193, 0, CKR_OK, {8192, 1}},
      {20000, 0, CKR_OK, {8192, 8192, 3616}},
      {20000, 2, CKR_FUNCTION_FAILED, {8192, 8192}},
      {16, 1, CKR_FUNCTION_FAILED, {16}},
  };
  // 20000 bytes make two full draws of 8192 and a rest of 3616. When the second draw fails, the
  // third must not happen, so only two are recorded. A length of 0 draws nothing and still
  // succeeds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    draws.clear();
    failAt = c.failAt;
    // One extra byte, set to zero, lies behind the requested length. The generator writes 0xA5, so
    // a draw that runs too far changes it.
    std::vector<uint8_t> out(c.length + 1, 0);
    EXPECT_EQ(pkcs11_test::rvOf([&] { qeln::service::generateRandom(out.data(), c.length); }), c.rv);
    EXPECT_EQ(draws, c.draws);
    EXPECT_EQ(out[c.length], 0);  // nothing past the caller's length
  }
  g_QVCryptoOps.randomGenerate = saved;
}

}  // namespace
