// Real clients against the emulated token through the built module: OpenSC's
// pkcs11-tool generates key pairs, stores a certificate and an R value,
// signs and decrypts, and OpenSSL checks every result; OpenSSL's PKCS#11
// engine signs with a pkcs11: URI. Each client run is a process of its own
// whose first session takes the fingerprint step (a finger laid on the
// sensor, the prompt scripted).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "device/controller/ctrl_orvane_sensor.h"
#include "platform/settings.h"
#include "tests/pkcs11/client_tools.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"

namespace {

namespace fs = std::filesystem;
using pkcs11_test::modulePath;
using pkcs11_test::pkcs11Tool;
using pkcs11_test::runCommand;
using pkcs11_test::ToolRun;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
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
  // A key pair on the token, and its public key as PEM at `pem`.
  void generateKeyPair(const std::string& id, const std::string& usage, const std::string& pem) {
    tool("--keypairgen --key-type rsa:2048 --id " + id + " " + usage + " --label key" + id);
    tool("--read-object --type pubkey --id " + id + " -o " + path("pub" + id + ".der"));
    shell("openssl pkey -pubin -inform DER -in " + path("pub" + id + ".der") + " -out " + pem);
  }
  // A certificate for the public key at `pem`, issued by a CA of the test,
  // in DER at `der`; the SKI of the certificate in lower-case hex.
  std::string issueCertificate(const std::string& pem, const std::string& der) {
    writeFile(path("ext.cnf"), "keyUsage=critical,digitalSignature,nonRepudiation\nsubjectKeyIdentifier=hash\n");
    shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + path("ca.key") + " -subj /CN=InteropCA -days 2 -out " +
          path("ca.pem"));
    shell("openssl req -new -key " + path("ca.key") + " -subj /CN=Interop -out " + path("req.csr"));
    shell("openssl x509 -req -in " + path("req.csr") + " -CA " + path("ca.pem") + " -CAkey " + path("ca.key") +
          " -force_pubkey " + pem + " -extfile " + path("ext.cnf") + " -days 2 -outform DER -out " + der);
    ToolRun ski = shell("openssl x509 -inform DER -in " + der + " -noout -ext subjectKeyIdentifier | tail -1 | tr -d ' :\\n'");
    std::string hex = ski.output;
    for (char& c : hex) c = static_cast<char>(tolower(c));
    return hex;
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

// Key pair, certificate and R value on the token; signatures in both
// mechanisms verified by OpenSSL; the objects listed and deleted again.
TEST_F(Interop, PkcsToolGeneratesStoresSignsAndDeletes) {
  const std::string pub = path("pub01.pem");
  ASSERT_NO_FATAL_FAILURE(generateKeyPair("01", "--usage-sign", pub));
  const std::string ski = issueCertificate(pub, path("cert.der"));
  ASSERT_FALSE(ski.empty());
  tool("--write-object " + path("cert.der") + " --type cert --id 01 --label cert01");
  writeFile(path("r.bin"), std::string("\x5A\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF\x01\x02\x03\x04", 20));
  tool("--write-object " + path("r.bin") + " --type data --private --label R4VID=" + ski);

  ToolRun listed = tool("-O");
  EXPECT_NE(listed.output.find("Certificate Object"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Private Key Object"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Data object"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("R4VID=" + ski), std::string::npos) << listed.output;
  // Not logged in, the private key and the R value stay out of the list.
  ToolRun publicList = pkcs11Tool("-O");
  EXPECT_TRUE(publicList.ok()) << publicList.output;
  EXPECT_EQ(publicList.output.find("Private Key Object"), std::string::npos) << publicList.output;
  EXPECT_EQ(publicList.output.find("R4VID="), std::string::npos) << publicList.output;

  // The certificate's key id is now its SKI.
  writeFile(path("data.txt"), "signed through the Lumora PKCS#11 module\n");
  tool("--sign -m SHA256-RSA-PKCS --id " + ski + " -i " + path("data.txt") + " -o " + path("sig256"));
  shell("openssl dgst -sha256 -verify " + pub + " -signature " + path("sig256") + " " + path("data.txt"));
  tool("--sign -m RSA-PKCS --id " + ski + " -i " + path("data.txt") + " -o " + path("sigraw"));
  shell("openssl pkeyutl -verifyrecover -pubin -inkey " + pub + " -in " + path("sigraw") + " -out " + path("recovered"));
  EXPECT_EQ(readFile(path("recovered")), readFile(path("data.txt")));

  tool("--delete-object --type data --label R4VID=" + ski);
  tool("--delete-object --type cert --id " + ski);
  ToolRun after = tool("-O");
  EXPECT_EQ(after.output.find("Certificate Object"), std::string::npos) << after.output;
  EXPECT_EQ(after.output.find("R4VID="), std::string::npos) << after.output;
}

TEST_F(Interop, PkcsToolDecryptsWhatOpenSslEncrypted) {
  const std::string pub = path("pub02.pem");
  ASSERT_NO_FATAL_FAILURE(generateKeyPair("02", "--usage-decrypt", pub));
  writeFile(path("plain"), "a session key, wrapped by openssl");
  shell("openssl pkeyutl -encrypt -pubin -inkey " + pub + " -pkeyopt rsa_padding_mode:pkcs1 -in " + path("plain") +
        " -out " + path("cipher"));
  tool("--decrypt -m RSA-PKCS --id 02 -i " + path("cipher") + " -o " + path("decrypted"));
  EXPECT_EQ(readFile(path("decrypted")), readFile(path("plain")));
  // A signing mechanism with that key: refused by its usage.
  ToolRun sign = pkcs11Tool("--login --pin " + pin_ + " --sign -m RSA-PKCS --id 02 -i " + path("plain"));
  EXPECT_FALSE(sign.ok()) << sign.output;
  EXPECT_NE(sign.output.find("CKR_KEY_FUNCTION_NOT_PERMITTED"), std::string::npos) << sign.output;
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
  // The token still takes its PIN (the change is not sent in PIN mode 0).
  tool("-O");
}

// pkcs11-tool's self-test over the token's keys: what it finds is listed
// in the README.
TEST_F(Interop, PkcsToolSelfTest) {
  const std::string pub = path("pub03.pem");
  ASSERT_NO_FATAL_FAILURE(generateKeyPair("03", "--usage-sign", pub));
  ToolRun test = pkcs11Tool("--login --pin " + pin_ + " --test");
  EXPECT_NE(test.output.find("C_GenerateRandom"), std::string::npos) << test.output;
  EXPECT_NE(test.output.find("Signatures"), std::string::npos) << test.output;
  EXPECT_EQ(test.output.find("ERR: signatures returned by C_SignFinal() different from C_Sign()"), std::string::npos)
      << test.output;
  RecordProperty("pkcs11_tool_test", test.output);
  writeFile(path("selftest.txt"), test.output);
}

// OpenSSL through its PKCS#11 engine: the token's key by a pkcs11: URI.
TEST_F(Interop, OpenSslEngineSignsWithAPkcs11Uri) {
  const std::string pub = path("pub04.pem");
  ASSERT_NO_FATAL_FAILURE(generateKeyPair("04", "--usage-sign", pub));
  writeFile(path("openssl.cnf"),
            "openssl_conf = openssl_init\n"
            "[openssl_init]\nengines = engine_section\n"
            "[engine_section]\npkcs11 = pkcs11_section\n"
            "[pkcs11_section]\nengine_id = pkcs11\n"
            "dynamic_path = /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so\n"
            "MODULE_PATH = " + modulePath() + "\ninit = 0\n");
  writeFile(path("data.txt"), "signed by openssl through the engine\n");
  const std::string uri = "pkcs11:id=%04;type=private;pin-value=" + pin_;
  shell("OPENSSL_CONF=" + path("openssl.cnf") + " openssl dgst -engine pkcs11 -keyform engine -sign '" + uri +
        "' -sha256 -out " + path("sig") + " " + path("data.txt"));
  shell("openssl dgst -sha256 -verify " + pub + " -signature " + path("sig") + " " + path("data.txt"));
}

}  // namespace
