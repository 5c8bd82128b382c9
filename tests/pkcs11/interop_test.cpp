// Real clients against the emulated token through the built module: OpenSC's
// pkcs11-tool generates key pairs, stores a certificate and an R value,
// signs and decrypts, and OpenSSL checks every result; OpenSSL's PKCS#11
// engine signs with a pkcs11: URI; GnuTLS's p11tool and certtool list the
// certificates with their keys and sign. Each client run is a process of its own
// whose first session takes the fingerprint step (a finger laid on the
// sensor, the prompt scripted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "device/controller/ctrl_orvane_sensor.h"
#include "emulator/card/hex.h"
#include "platform/settings.h"
#include "tests/pkcs11/client_tools.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"

namespace {

namespace fs = std::filesystem;
using pkcs11_test::modulePath;
using pkcs11_test::p11Tool;
using pkcs11_test::pkcs11Tool;
using pkcs11_test::runCommand;
using pkcs11_test::ToolRun;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::string hexOf(const std::string& bytes) { return emu::toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = std::make_unique<lumora::test::EmulatorFixture>();
    dir_ = emu_->directory();
    const std::string home = dir_ + "/home";
    fs::create_directories(home);
    saveEnv("HOME", home);
    writeFile(dir_ + "/prompt.script", "");  // no presses: the prompt waits for the finger
    saveEnv("LUMORA_UI", "scripted");
    saveEnv("LUMORA_UI_SCRIPT", dir_ + "/prompt.script");
    saveEnv("LUMORA_UI_RECORD", dir_ + "/prompt.record");
    saveEnv("LUMORA_CLOCK_SPEEDUP", "5");
    {
      CCtrlOrvaneSensor controller;
      ASSERT_TRUE(controller.isOpened());
      ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(controller, *emu_, "aaa"));
    }
    emu_->ctl({"finger", "0", "--standing", "aaa"});
    pin_ = plat::settings().resetPin;
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
    emu_.reset();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // pkcs11-tool logged in with the PIN; a failed run is a test failure.
  ToolRun tool(const std::string& args) {
    ToolRun run = pkcs11Tool("--login --pin " + pin_ + " " + args);
    EXPECT_TRUE(run.ok()) << "pkcs11-tool " << args << "\n" << run.output;
    return run;
  }
  ToolRun shell(const std::string& command) {
    ToolRun run = runCommand(command);
    EXPECT_TRUE(run.ok()) << command << "\n" << run.output;
    return run;
  }
  // A fixture of make_object_certs.sh (openssl's keys and certificates).
  static std::string fixture(const std::string& file) { return std::string(OBJECT_CERTS) + "/" + file; }
  static std::string ski(const std::string& name) {
    std::string text = readFile(fixture(name + ".ski"));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Key index `slot` of the card holds the fixture's key and certificate;
  // the certificate's public key as PEM is returned.
  std::string loadKeyAndCertificate(int slot, const std::string& name) {
    const std::string request = "{\"cmd\":\"load-slot\",\"slot\":" + std::to_string(slot) + ",\"key\":\"" +
                                hexOf(readFile(fixture(name + ".key"))) + "\",\"certificate\":\"" +
                                hexOf(readFile(fixture(name + ".der"))) + "\"}";
    emu_->ctl({"card", "0", request});
    const std::string pem = path(name + ".pub.pem");
    shell("openssl x509 -inform DER -in " + fixture(name + ".der") + " -pubkey -noout -out " + pem);
    return pem;
  }
  std::unique_ptr<lumora::test::EmulatorFixture> emu_;
  std::string dir_, pin_;

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  void saveEnv(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.push_back({name, old != nullptr, old ? old : ""});
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<Saved> saved_;
};

// The token's keys and certificates as a PKI program sees them: listed
// (private objects only after login), signing in both mechanisms and
// decrypting with results OpenSSL checks, an R value stored beside its
// certificate, and the certificate deleted with its key index.
TEST_F(Interop, PkcsToolListsSignsDecryptsStoresAndDeletes) {
  const std::string signPub = loadKeyAndCertificate(0, "sign"), encPub = loadKeyAndCertificate(1, "enc");
  const std::string signId = ski("sign"), encId = ski("enc");
  ASSERT_FALSE(signId.empty());

  ToolRun listed = tool("-O");
  EXPECT_NE(listed.output.find("Certificate Object"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Private Key Object"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("ID:         " + signId), std::string::npos) << listed.output;
  // pkcs11-tool reads CKA_SERIAL_NUMBER as a DER INTEGER and shows the
  // number as openssl does; the certificate it reads back is the stored one.
  for (const char* name : {"sign", "enc"}) {
    std::string serial = shell("openssl x509 -inform DER -in " + fixture(std::string(name) + ".der") +
                               " -noout -serial").output;  // serial=HEX
    serial = serial.substr(7, serial.find('\n') - 7);
    EXPECT_NE(listed.output.find("serial:     " + serial + "\n"), std::string::npos) << name << "\n" << listed.output;
  }
  tool("--read-object --type cert --id " + encId + " -o " + path("enc.read"));
  EXPECT_EQ(readFile(path("enc.read")), readFile(fixture("enc.der")));
  ToolRun publicList = pkcs11Tool("-O");
  EXPECT_TRUE(publicList.ok()) << publicList.output;
  EXPECT_NE(publicList.output.find("Certificate Object"), std::string::npos) << publicList.output;
  EXPECT_EQ(publicList.output.find("Private Key Object"), std::string::npos) << publicList.output;

  writeFile(path("data.txt"), "signed through the Lumora PKCS#11 module\n");
  tool("--sign -m SHA256-RSA-PKCS --id " + signId + " -i " + path("data.txt") + " -o " + path("sig256"));
  shell("openssl dgst -sha256 -verify " + signPub + " -signature " + path("sig256") + " " + path("data.txt"));
  tool("--sign -m RSA-PKCS --id " + signId + " -i " + path("data.txt") + " -o " + path("sigraw"));
  shell("openssl pkeyutl -verifyrecover -pubin -inkey " + signPub + " -in " + path("sigraw") + " -out " +
        path("recovered"));
  EXPECT_EQ(readFile(path("recovered")), readFile(path("data.txt")));

  writeFile(path("plain"), "a session key, wrapped by openssl");
  shell("openssl pkeyutl -encrypt -pubin -inkey " + encPub + " -pkeyopt rsa_padding_mode:pkcs1 -in " + path("plain") +
        " -out " + path("cipher"));
  tool("--decrypt -m RSA-PKCS --id " + encId + " -i " + path("cipher") + " -o " + path("decrypted"));
  EXPECT_EQ(readFile(path("decrypted")), readFile(path("plain")));
  // The encryption key does not sign (C_Sign answers
  // CKR_KEY_FUNCTION_NOT_PERMITTED; pkcs11-tool then tries the multi-part
  // calls, which are not offered).
  ToolRun refused = pkcs11Tool("--login --pin " + pin_ + " --sign -m RSA-PKCS --id " + encId + " -i " +
                               path("plain") + " -o " + path("encsig"));
  EXPECT_FALSE(refused.ok()) << refused.output;
  EXPECT_EQ(readFile(path("encsig")), "");

  // An R value by its certificate's label goes to that key index.
  const std::string r = "5A112233445566778899AABBCCDDEEFF01020304";  // as the card state shows it
  writeFile(path("r.bin"), std::string("\x5A\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF\x01\x02\x03\x04", 20));
  tool("--write-object " + path("r.bin") + " --type data --private --label R4VID=" + signId);
  const std::string state = emu_->ctl({"card", "0", "{\"cmd\":\"state\"}"});
  EXPECT_NE(state.find(r), std::string::npos) << state;
  ToolRun withR = tool("-O");
  EXPECT_NE(withR.output.find("label:          'R4VID=" + signId + "'"), std::string::npos) << withR.output;

  tool("--delete-object --type cert --id " + signId);
  ToolRun after = tool("-O");
  EXPECT_EQ(after.output.find(signId), std::string::npos) << after.output;
  EXPECT_NE(after.output.find(encId), std::string::npos) << after.output;
}

// A key pair generated on the token in one run, its certificate (made by
// openssl for the generated public key) written in the next: the key index
// is stored, and later runs list and sign with it. A certificate for a key
// pair the token does not hold is refused, and nothing of it is stored.
TEST_F(Interop, PkcsToolGeneratesAKeyPairAndALaterRunWritesItsCertificate) {
  ToolRun generated = tool("--keypairgen --key-type rsa:2048 --id 01 --usage-sign --label generated "
                           "--read-object --type pubkey --id 01 -o " + path("generated.pub.der"));
  EXPECT_NE(generated.output.find("Key pair generated"), std::string::npos) << generated.output;
  EXPECT_NE(generated.output.find("RSA 2048 bits"), std::string::npos) << generated.output;
  ToolRun small = pkcs11Tool("--login --pin " + pin_ + " --keypairgen --key-type rsa:1536 --id 02 --usage-sign");
  EXPECT_NE(small.output.find("CKR_KEY_SIZE_RANGE"), std::string::npos) << small.output;

  // The fixture's signing key issues the certificate of the generated key.
  writeFile(path("ext.cnf"), "subjectKeyIdentifier = hash\nkeyUsage = critical, digitalSignature\n");
  shell("openssl pkey -pubin -inform DER -in " + path("generated.pub.der") + " -out " + path("generated.pub.pem"));
  shell("openssl x509 -new -subj /CN=generated -days 30 -force_pubkey " + path("generated.pub.pem") +
        " -CA " + fixture("sign.der") + " -CAform DER -CAkey " + fixture("sign.key") +
        " -CAkeyform DER -extfile " + path("ext.cnf") + " -outform DER -out " + path("generated.der"));
  shell("openssl x509 -inform DER -in " + path("generated.der") + " -noout -ext subjectKeyIdentifier > " +
        path("generated.ski"));
  std::string id;
  for (char c : readFile(path("generated.ski")).substr(readFile(path("generated.ski")).find('\n') + 1))
    if (std::isxdigit(static_cast<unsigned char>(c))) id += static_cast<char>(std::tolower(c));
  ASSERT_EQ(id.size(), 40u) << readFile(path("generated.ski"));

  tool("--write-object " + path("generated.der") + " --type cert --id 01 --label written");
  ToolRun listed = tool("-O");
  EXPECT_NE(listed.output.find("subject:    DN: CN=generated"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("ID:         " + id), std::string::npos) << listed.output;
  writeFile(path("data.txt"), "signed with a key generated on the token\n");
  tool("--sign -m SHA256-RSA-PKCS --id " + id + " -i " + path("data.txt") + " -o " + path("sig"));
  shell("openssl dgst -sha256 -verify " + path("generated.pub.pem") + " -signature " + path("sig") + " " +
        path("data.txt"));

  // The fixture's own certificate names a key the token does not hold.
  ToolRun stranger = pkcs11Tool("--login --pin " + pin_ + " --write-object " + fixture("sign.der") +
                                " --type cert --id 03");
  EXPECT_FALSE(stranger.ok()) << stranger.output;
  EXPECT_NE(stranger.output.find("CKR_ATTRIBUTE_VALUE_INVALID"), std::string::npos) << stranger.output;
  const std::string state = emu_->ctl({"card", "0", "{\"cmd\":\"state\"}"});
  const std::string generatedLength = std::to_string(readFile(path("generated.der")).size());
  EXPECT_NE(state.find("\"certLength\":" + generatedLength), std::string::npos) << state;
  EXPECT_EQ(state.find("\"certLength\":" + std::to_string(readFile(fixture("sign.der")).size())), std::string::npos)
      << state;
}

TEST_F(Interop, PkcsToolRandomAndPinChange) {
  for (int length : {64, 20000}) {
    SCOPED_TRACE(length);
    tool("--generate-random " + std::to_string(length) + " -o " + path("random"));
    const std::string bytes = readFile(path("random"));
    EXPECT_EQ(bytes.size(), static_cast<size_t>(length));
    EXPECT_NE(bytes, std::string(bytes.size(), '\0'));
  }
  // The old PIN is checked on the token first.
  ToolRun wrong = pkcs11Tool("--change-pin --pin 00000000 --new-pin 13572468");
  EXPECT_FALSE(wrong.ok()) << wrong.output;
  EXPECT_NE(wrong.output.find("CKR_PIN_INCORRECT"), std::string::npos) << wrong.output;
  ToolRun shortPin = pkcs11Tool("--change-pin --pin " + pin_ + " --new-pin 12345");
  EXPECT_NE(shortPin.output.find("CKR_PIN_LEN_RANGE"), std::string::npos) << shortPin.output;
  // The right old PIN is verified, then the control library ends the change
  // (its PIN mode 0 sends no new PIN): the token still takes the old one.
  ToolRun change = pkcs11Tool("--change-pin --pin " + pin_ + " --new-pin 13572468");
  EXPECT_NE(change.output.find("CKR_GENERAL_ERROR"), std::string::npos) << change.output;
  tool("-O");
}

// pkcs11-tool's self-test over the token's keys: what it finds is listed
// in the README.
TEST_F(Interop, PkcsToolSelfTest) {
  loadKeyAndCertificate(0, "sign");
  loadKeyAndCertificate(1, "enc");
  ToolRun test = pkcs11Tool("--login --pin " + pin_ + " --test");
  writeFile(path("selftest.txt"), test.output);
  RecordProperty("pkcs11_tool_test", test.output);
  EXPECT_NE(test.output.find("C_GenerateRandom"), std::string::npos) << test.output;
  EXPECT_NE(test.output.find("Signatures"), std::string::npos) << test.output;
  EXPECT_EQ(test.output.find("ERR: verification failed"), std::string::npos) << test.output;
}

// GnuTLS programs initialise the module with CKF_OS_LOCKING_OK and
// CKF_LIBRARY_CANT_CREATE_OS_THREADS. p11tool lists the certificates, pairs
// each with its private key by CKA_ID and signs; certtool signs a
// certificate with the token's key, which OpenSSL checks.
TEST_F(Interop, GnuTlsListsPairsAndSigns) {
  const std::string signPub = loadKeyAndCertificate(0, "sign");
  loadKeyAndCertificate(1, "enc");
  // The key ID as p11tool shows it and as it puts it in a pkcs11: URL.
  auto shown = [](const std::string& hex) {
    std::string colons, url;
    for (size_t i = 0; i < hex.size(); i += 2) {
      colons += (i ? ":" : "") + hex.substr(i, 2);
      url += "%" + hex.substr(i, 2);
    }
    return std::pair(colons, url);
  };
  const auto [signShown, signUrlId] = shown(ski("sign"));
  const auto [encShown, encUrlId] = shown(ski("enc"));

  ToolRun certs = p11Tool("--list-all-certs");
  ASSERT_TRUE(certs.ok()) << certs.output;
  EXPECT_NE(certs.output.find("Type: X.509 Certificate (RSA-1024)"), std::string::npos) << certs.output;
  EXPECT_NE(certs.output.find("Type: X.509 Certificate (RSA-2048)"), std::string::npos) << certs.output;
  // Only the certificates whose private key it finds by CKA_ID.
  ToolRun paired = p11Tool("--list-certs", pin_);
  ASSERT_TRUE(paired.ok()) << paired.output;
  for (const std::string& id : {signShown, encShown})
    EXPECT_NE(paired.output.find("ID: " + id), std::string::npos) << id << "\n" << paired.output;
  ToolRun keys = p11Tool("--list-privkeys", pin_);
  ASSERT_TRUE(keys.ok()) << keys.output;
  std::string url;
  std::istringstream lines(keys.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("URL: ");
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (at != std::string::npos && lower.find(signUrlId) != std::string::npos) url = line.substr(at + 5);
  }
  ASSERT_FALSE(url.empty()) << keys.output;

  ToolRun testSign = p11Tool("--test-sign '" + url + "'", pin_);
  EXPECT_TRUE(testSign.ok()) << testSign.output;
  EXPECT_NE(testSign.output.find("Verifying against public key in the token... ok"), std::string::npos)
      << testSign.output;
  writeFile(path("cert.tmpl"), "cn = signed through GnuTLS\nexpiration_days = 30\nsigning_key\n");
  shell("GNUTLS_PIN=" + pin_ + " certtool --provider '" + modulePath() + "' --generate-self-signed --load-privkey '" +
        url + "' --template " + path("cert.tmpl") + " --outfile " + path("made.pem"));
  shell("openssl verify -check_ss_sig -CAfile " + path("made.pem") + " " + path("made.pem"));
  shell("openssl x509 -in " + path("made.pem") + " -noout -pubkey -out " + path("made.pub.pem"));
  EXPECT_EQ(readFile(path("made.pub.pem")), readFile(signPub));
}

// OpenSSL through its PKCS#11 engine: the token's key by a pkcs11: URI.
TEST_F(Interop, OpenSslEngineSignsWithAPkcs11Uri) {
  const std::string pub = loadKeyAndCertificate(0, "sign");
  std::string id;
  for (size_t i = 0; i < ski("sign").size(); i += 2) id += "%" + ski("sign").substr(i, 2);
  writeFile(path("openssl.cnf"),
            "openssl_conf = openssl_init\n"
            "[openssl_init]\nengines = engine_section\n"
            "[engine_section]\npkcs11 = pkcs11_section\n"
            "[pkcs11_section]\nengine_id = pkcs11\n"
            "dynamic_path = /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so\n"
            "MODULE_PATH = " + modulePath() + "\ninit = 0\n");
  writeFile(path("data.txt"), "signed by openssl through the engine\n");
  const std::string uri = "pkcs11:id=" + id + ";type=private;pin-value=" + pin_;
  shell("OPENSSL_CONF=" + path("openssl.cnf") + " openssl dgst -engine pkcs11 -keyform engine -sign '" + uri +
        "' -sha256 -out " + path("sig") + " " + path("data.txt"));
  shell("openssl dgst -sha256 -verify " + pub + " -signature " + path("sig") + " " + path("data.txt"));
}

}  // namespace
