// A process with the module loaded beside other processes on the same
// token (pkcs11-tool runs, each a process of its own): what they may do to
// its objects and when it sees their changes. Its clients are real programs,
// so the sanitizer build leaves it out (label external).
#include <gtest/gtest.h>

#include <string>

#include "card_slots.h"
#include "entry_steps.h"
#include "platform/settings.h"
#include "tests/pkcs11/client_tools.h"

namespace {

constexpr CK_FLAGS kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

class ProcessesBeside : public EntryOverEmulator {};

// Another process beside a logged-in one: without login it cannot destroy a
// certificate whose key index holds a key (the deletion takes the private key
// too), and whatever it does destroy, and what a logged-in process destroys,
// is gone from the logged-in process at its next snapshot read, down to a
// signature with the vanished key refused at its start.
TEST_F(ProcessesBeside, AnotherProcessesDestructionsReachALoggedInProcess) {
  pkcs11_test::loadCardSlot(emu, OBJECT_CERTS, 0, "sign", true);
  pkcs11_test::loadCardSlot(emu, OBJECT_CERTS, 1, "enc", false);  // a certificate without a key on the card
  emu.ctl({"finger", "0", "--standing", "aaa"});
  const std::string pin = plat::settings().resetPin;
  const std::string signId = pkcs11_test::fixtureKeyId(OBJECT_CERTS, "sign"),
                    encId = pkcs11_test::fixtureKeyId(OBJECT_CERTS, "enc");
  ASSERT_FALSE(signId.empty());
  ASSERT_FALSE(encId.empty());
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    auto other = [&](const std::string& what, const std::string& args) {
      const pkcs11_test::ToolRun run = pkcs11_test::pkcs11Tool(args);
      const bool refused = run.output.find("CKR_USER_NOT_LOGGED_IN") != std::string::npos;
      s.add(what + (run.ok() ? " done" : refused ? " refused, not logged in" : " failed: " + run.output), CKR_OK);
      s.add("card certificates " + pkcs11_test::cardCertificateLengths(emu), CKR_OK);
    };
    CK_MECHANISM rsa = {CKM_RSA_PKCS, nullptr, 0};
    s.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SESSION_HANDLE h = s.open("open", 1, kRW);
    s.add("login", f->C_Login(h, CKU_USER, p, pin.size()));
    s.add(findAll(f, h, {}, 8), CKR_OK);

    other("another process deletes the keyed certificate",
          "--delete-object --type cert --id " + signId);
    other("another process deletes the certificate without a key",
          "--delete-object --type cert --id " + encId);
    s.add(findAll(f, h, {}, 8), CKR_OK);
    CK_BYTE value[32];
    CK_ATTRIBUTE read = {CKA_ID, value, sizeof value};
    s.add("read its private key", f->C_GetAttributeValue(h, 7, &read, 1));
    s.add("read its R value", f->C_GetAttributeValue(h, 8, &read, 1));
    s.add("sign with it", f->C_SignInit(h, &rsa, 7));
    s.add("decrypt with it", f->C_DecryptInit(h, &rsa, 7));

    other("another process, logged in, deletes the keyed certificate",
          "--login --pin " + pin + " --delete-object --type cert --id " + signId);
    s.add(findAll(f, h, {}, 8), CKR_OK);
    s.add("sign with it", f->C_SignInit(h, &rsa, 3));
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  const std::string signLength = std::to_string(pkcs11_test::readFixture(OBJECT_CERTS, "sign.der").size());
  const std::string encLength = std::to_string(pkcs11_test::readFixture(OBJECT_CERTS, "enc.der").size());
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "login 0\n"
            "1 2 3 4 5 6 7 8 0\n"
            "another process deletes the keyed certificate refused, not logged in 0\n"
            "card certificates " + signLength + " " + encLength + " 0 0 0 0 0 0\n"
            "another process deletes the certificate without a key done 0\n"
            "card certificates " + signLength + " 0 0 0 0 0 0 0\n"
            "1 2 3 4 0\n"
            "read its private key 82\n"
            "read its R value 82\n"
            "sign with it 60\n"
            "decrypt with it 60\n"
            "another process, logged in, deletes the keyed certificate done 0\n"
            "card certificates 0 0 0 0 0 0 0 0\n"
            "none 0\n"
            "sign with it 60\n"
            "C_Finalize 0\n");
}

}  // namespace
