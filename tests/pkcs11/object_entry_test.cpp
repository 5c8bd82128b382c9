// The object entry points through the module's function list over the
// emulated token, with a certificate and its key loaded into the card: where
// each handle goes, the search over session and token objects together,
// what a closing session takes with it, and a creation whose handle cannot
// be handed back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/card/hex.h"
#include "card_slots.h"
#include "entry_steps.h"
#include "platform/settings.h"

namespace {

// Drives the object functions through the PKCS#11 function list and records each step's label and
// return code in a transcript, which is compared as a whole with one expected string. The card is
// loaded and the finger presented before the first call. Two sessions, one read-only and one
// read-write, then share the token's objects and a session key. State carries from step to step,
// so moving or adding a call changes the lines after it.
constexpr CK_FLAGS kRO = CKF_SERIAL_SESSION, kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

std::string fixture(const std::string& file) { return pkcs11_test::readFixture(OBJECT_CERTS, file); }

// The signing certificate with the first byte of its RSAPublicKey changed
// from SEQUENCE (30) to SET (31), which the module's key reader refuses;
// empty when the fixture is not laid out as expected.
std::string certificateWithAKeyThatIsNoSequence() {
  std::string der = fixture("sign.der");
  const std::string rsaEncryption("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00\x03", 14);
  size_t at = der.find(rsaEncryption);
  if (at == std::string::npos || at + rsaEncryption.size() + 8 > der.size()) return {};
  at += rsaEncryption.size();
  const uint8_t length = static_cast<uint8_t>(der[at]);
  at += (length & 0x80) != 0 ? 1 + (length & 0x7f) : 1;  // past the BIT STRING's length
  if (der[at] != 0 || der[at + 1] != 0x30) return {};   // no unused bits, then the SEQUENCE
  der[at + 1] = 0x31;
  return der;
}

class ObjectEntryPoints : public EntryOverEmulator {
 protected:
  void loadSigningKey() { pkcs11_test::loadCardSlot(emu, OBJECT_CERTS, 0, "sign", true); }
};

TEST_F(ObjectEntryPoints, HandlesGoToTheTokenOrTheSessionObjectsAndTheSearchSeesBoth) {
  loadSigningKey();
  emu.ctl({"finger", "0", "aaa"});
  const std::string pin = plat::settings().resetPin;
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    s.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SESSION_HANDLE ro = s.open("open read-only", 1, kRO);
    const CK_SESSION_HANDLE other = s.open("open another", 1, kRW);
    CK_OBJECT_HANDLE found[4];
    // Starts at 9 so that the recorded 0 proves the failed find wrote the count.
    CK_ULONG count = 9;
    s.add("find before init", f->C_FindObjects(ro, found, 4, &count));
    // CKR_OK only fills the code column for lines that report a value, hence "count 0 0".
    s.add("count " + std::to_string(count), CKR_OK);
    s.add("final before init", f->C_FindObjectsFinal(ro));

    // A session public key beside the token's certificate and public key.
    CK_OBJECT_CLASS pubClass = CKO_PUBLIC_KEY, certClass = CKO_CERTIFICATE;
    // CKA_TOKEN false makes this a session object, which a read-only session may create.
    CK_BBOOL no = CK_FALSE;
    CK_BYTE id[] = {0x51}, modulus[128], exponent[] = {1, 0, 1};
    std::fill(std::begin(modulus), std::end(modulus), 0xC7);
    CK_ATTRIBUTE sessionKey[] = {{CKA_CLASS, &pubClass, sizeof pubClass}, {CKA_TOKEN, &no, 1},
                                 {CKA_ID, id, sizeof id}, {CKA_MODULUS, modulus, sizeof modulus},
                                 {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
    CK_OBJECT_HANDLE created = 0;
    s.add("create a session key in a read-only session", f->C_CreateObject(ro, sessionKey, 5, &created));
    s.add("created " + std::to_string(created), CKR_OK);
    s.add("search, all", CKR_OK);
    s.add(findAll(f, ro, {}, 8), CKR_OK);
    // One handle at a time must give the same list and order as batches of eight, "37 1 2". Handle
    // 3 is missing because nobody has logged in yet.
    s.add(findAll(f, ro, {}, 1), CKR_OK);
    s.add("search, public keys", CKR_OK);
    s.add(findAll(f, ro, {{CKA_CLASS, &pubClass, sizeof pubClass}}, 8), CKR_OK);
    s.add("search, certificates", CKR_OK);
    s.add(findAll(f, ro, {{CKA_CLASS, &certClass, sizeof certClass}}, 8), CKR_OK);
    s.add("init twice", f->C_FindObjectsInit(ro, nullptr, 0));
    // The refused init (90) leaves the first search active, so the next two finds fail on their
    // null arguments (7) and not for want of a search (91).
    s.add("init twice", f->C_FindObjectsInit(ro, nullptr, 0));
    s.add("find with no count", f->C_FindObjects(ro, found, 4, nullptr));
    s.add("find into nothing", f->C_FindObjects(ro, nullptr, 4, &count));
    // Needed before the later searches on this session, which would otherwise be refused at init.
    s.add("final", f->C_FindObjectsFinal(ro));

    CK_BYTE value[256];
    CK_ATTRIBUTE read = {CKA_MODULUS, value, sizeof value};
    s.add("read session key from another session", f->C_GetAttributeValue(other, created, &read, 1));
    s.add("read length " + std::to_string(read.ulValueLen), CKR_OK);
    // The length is both input and output: the previous read left 128 in it, so the full buffer
    // size is restored.
    read.ulValueLen = sizeof value;
    s.add("read token public key", f->C_GetAttributeValue(ro, 2, &read, 1));
    s.add("read length " + std::to_string(read.ulValueLen), CKR_OK);
    s.add("read handle 0", f->C_GetAttributeValue(ro, 0, &read, 1));
    s.add("read handle 71", f->C_GetAttributeValue(ro, 71, &read, 1));
    CK_BYTE newId[] = {0x52};
    CK_ATTRIBUTE setId = {CKA_ID, newId, sizeof newId};
    s.add("set CKA_ID on the token in a read-only session", f->C_SetAttributeValue(ro, 2, &setId, 1));
    // The same change that handle 2 refused with b5 succeeds here, because the read-only limit
    // covers token objects and not session objects.
    s.add("set CKA_ID on the session key", f->C_SetAttributeValue(ro, created, &setId, 1));
    s.add("destroy the token certificate in a read-only session", f->C_DestroyObject(ro, 1));

    // Private objects stay out of the search until login.
    CK_OBJECT_CLASS privClass = CKO_PRIVATE_KEY;
    s.add("search, private keys before login", CKR_OK);
    s.add(findAll(f, ro, {{CKA_CLASS, &privClass, sizeof privClass}}, 8), CKR_OK);
    s.add("login", f->C_Login(ro, CKU_USER, p, pin.size()));
    s.add("search, private keys after login", CKR_OK);
    s.add(findAll(f, ro, {{CKA_CLASS, &privClass, sizeof privClass}}, 8), CKR_OK);

    // A certificate for the token without a place for its handle: nothing
    // reaches the token.
    const std::string der = fixture("enc.der");
    CK_ATTRIBUTE certificate[] = {{CKA_CLASS, &certClass, sizeof certClass},
                                  {CKA_VALUE, const_cast<char*>(der.data()), der.size()}};
    // Uses the read-write session, so the 7 comes from the null handle pointer and cannot be
    // confused with a read-only refusal.
    s.add("create without a handle out", f->C_CreateObject(other, certificate, 2, nullptr));
    s.add("search, certificates after it", CKR_OK);
    s.add(findAll(f, other, {{CKA_CLASS, &certClass, sizeof certClass}}, 8), CKR_OK);

    // The session key goes with the session that made it.
    s.add("close the creating session", f->C_CloseSession(ro));
    // `other` is still open, so 82 means the object is gone, not that the session is invalid.
    s.add("read it again", f->C_GetAttributeValue(other, created, &read, 1));
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  // Codes are hexadecimal CK_RV values, such as 91 for CKR_OPERATION_NOT_INITIALIZED and b5 for
  // CKR_SESSION_READ_ONLY. The handle values are fixed here too, so a change in numbering fails
  // the test.
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open read-only 0 handle 1\n"
            "open another 0 handle 2\n"
            "find before init 91\n"
            "count 0 0\n"
            "final before init 91\n"
            "create a session key in a read-only session 0\n"
            "created 37 0\n"
            "search, all 0\n"
            "37 1 2 0\n"
            "37 1 2 0\n"
            "search, public keys 0\n"
            "37 2 0\n"
            "search, certificates 0\n"
            "1 0\n"
            "init twice 0\n"
            "init twice 90\n"
            "find with no count 7\n"
            "find into nothing 7\n"
            "final 0\n"
            "read session key from another session 0\n"
            "read length 128 0\n"
            "read token public key 0\n"
            "read length 128 0\n"
            "read handle 0 82\n"
            "read handle 71 82\n"
            "set CKA_ID on the token in a read-only session b5\n"
            "set CKA_ID on the session key 0\n"
            "destroy the token certificate in a read-only session b5\n"
            "search, private keys before login 0\n"
            "none 0\n"
            "login 0\n"
            "search, private keys after login 0\n"
            "3 0\n"
            "create without a handle out 7\n"
            "search, certificates after it 0\n"
            "1 0\n"
            "close the creating session 0\n"
            "read it again 82\n"
            "C_Finalize 0\n");
}

// The module lives inside its host, whose stdout is the host's own: what its
// key reader says of a certificate it cannot read goes to the debugger
// output alone.
TEST_F(ObjectEntryPoints, AKeyTheModuleCannotReadIsReportedOnTheDebuggerOutputOnly) {
  const std::string der = certificateWithAKeyThatIsNoSequence();
  ASSERT_FALSE(der.empty()) << "sign.der has no RSA key where it is looked for";
  nlohmann::json request = {{"cmd", "load-slot"}, {"slot", 0}};
  request["certificate"] = emu::toHex(reinterpret_cast<const uint8_t*>(der.data()), der.size());
  emu.ctl({"card", "0", request.dump()});
  emu.ctl({"finger", "0", "aaa"});
  const std::string debug = emu.directory() + "/module.debug";
  env["LUMORA_DEBUG"] = "file:" + debug;
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    testing::internal::CaptureStdout();
    s.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SESSION_HANDLE h = s.open("open", 1, kRO);
    CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
    s.add(findAll(f, h, {{CKA_CLASS, &certClass, sizeof certClass}}, 8), CKR_OK);
    s.add("C_Finalize", f->C_Finalize(nullptr));
    s.add("stdout [" + testing::internal::GetCapturedStdout() + "]", CKR_OK);
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "none 0\n"  // the certificate is left out
            "C_Finalize 0\n"
            "stdout [] 0\n");
  std::ifstream in(debug);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("ASN1ReadType: current(31) request(30)\n"), std::string::npos) << said;
}

}  // namespace
