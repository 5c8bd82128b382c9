// No secret outlives its exchange in LumoraControl.so as built, against the
// emulated token: no copy of the PIN stays in the memory of a process that
// logged in and out, the debugger output shows neither PIN nor decrypted
// plain text, and the emulator's trace withholds the PIN in its report lines
// and is a private file.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "control_exports.h"
#include "openssl_helpers.h"
#include "tests/support/emulator_fixture.h"

using tokenctl_test::ControlLibrary;
using namespace tokenctl2_test;

namespace {

constexpr uint8_t kProbeMask = 0x5A;  // as in pin_probe.cpp

// Sixteen random letters and digits: nothing else in memory looks like it.
std::string distinctivePin() {
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device random;
  std::string pin;
  for (int i = 0; i < 16; ++i) pin += alphabet[random() % (sizeof alphabet - 1)];
  return pin;
}

// Lower-case hex digits of `text` with everything else dropped, so a hex
// dump in any spacing can be searched for a byte string.
std::string hexDigitsOnly(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Whether the hex digits of `text` hold any 12 consecutive bytes of
// `secret`: a secret split over two report lines still shows.
bool showsAnyPart(const std::string& text, const Bytes& secret) {
  constexpr size_t kWindow = 12;
  const std::string digits = hexDigitsOnly(text);
  for (size_t i = 0; i + kWindow <= secret.size(); ++i) {
    const std::string part = hexDigitsOnly(toHex(Bytes(secret.begin() + static_cast<long>(i),
                                                        secret.begin() + static_cast<long>(i + kWindow))));
    if (digits.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProbeRun {
  int exitCode = -1;
  std::string output;
};

Bytes masked(const Bytes& secret) {
  Bytes out;
  for (uint8_t b : secret) out.push_back(b ^ kProbeMask);
  return out;
}

// `decryption`: the probe's arguments for a decryption between login and logout.
ProbeRun runProbe(const std::string& folder, const std::string& pin, const std::string& decryption = "") {
  ProbeRun run;
  const std::string command = std::string(PIN_PROBE) + " '" + folder + "' " + toHex(masked(Bytes(pin.begin(), pin.end()))) +
                              " " + decryption + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class SecretTraces : public ::testing::Test {
 protected:
  void card(const nlohmann::json& request) { emu.ctl({"card", "0", request.dump()}); }

  void setPin() { card({{"cmd", "set-pin"}, {"pin", pin}, {"tries", 5}}); }

  std::unique_ptr<ControlLibrary> connect() { return connectedLibrary(LOGIN_DOUBLE, "secrets"); }

  // Logs in, decrypts a message for a fresh key pair, logs out; the message.
  Bytes loginDecryptLogout() {
    const Bytes message = patternBytes(48, 0x77);
    auto lib = connect();
    SecondHalf s(*lib);
    EXPECT_EQ(s.Login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
    Bytes blob(262);
    int32_t slot = -1;
    EXPECT_EQ(s.GenerateKeyPair(0, 0x11, blob.data(), &slot), 0);
    EVP_PKEY* key = publicKeyFromBlob(blob);
    const Bytes cipher = encryptPkcs1With(key, message);
    EVP_PKEY_free(key);
    Bytes plain(128);
    int32_t plainLength = 128;
    EXPECT_EQ(s.Decrypt(0, slot, cipher.data(), 128, 1, plain.data(), &plainLength), 0);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + std::clamp(plainLength, 0, 128)), message);
    EXPECT_EQ(s.Logout(0), 0);
    EXPECT_EQ(lib->Finalize(0), 0);
    return message;
  }

  lumora::test::EmulatorFixture emu;
  const std::string pin = distinctivePin();
};

TEST_F(SecretTraces, NoCopyOfThePinStaysInMemoryAfterLoginAndLogout) {
  setPin();
  const ControlLibrary folder(LOGIN_DOUBLE, "probe");
  const ProbeRun run = runProbe(folder.folder.string(), pin);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(SecretTraces, NoCopyOfPlainTextOrPinStaysInMemoryAfterADecryption) {
  setPin();
  constexpr int kSlot = 1;
  const RsaKey key(1024);
  unsigned char* der = nullptr;
  const int derLength = i2d_PrivateKey(key.key, &der);
  ASSERT_GT(derLength, 0);
  const Bytes derBytes(der, der + derLength);
  OPENSSL_free(der);
  card({{"cmd", "load-slot"}, {"slot", kSlot}, {"key", toHex(derBytes)}, {"commit", true}});
  Bytes message(32);
  std::random_device random;
  for (uint8_t& b : message) b = static_cast<uint8_t>(random());
  const Bytes cipher = key.encryptPkcs1(message);
  const ControlLibrary folder(LOGIN_DOUBLE, "probe");
  const ProbeRun run = runProbe(folder.folder.string(), pin,
                                std::to_string(kSlot) + " " + toHex(cipher) + " " + toHex(masked(message)));
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(SecretTraces, DebugOutputShowsNeitherPinNorPlainText) {
  setPin();
  const std::string debugFile = emu.directory() + "/debug.txt";
  setenv("LUMORA_DEBUG", ("file:" + debugFile).c_str(), 1);
  const Bytes message = loginDecryptLogout();  // the library reads LUMORA_DEBUG when first writing
  unsetenv("LUMORA_DEBUG");
  const std::string captured = readFile(debugFile);
  // The dump is on: other replies are still shown.
  EXPECT_NE(captured.find("90 00"), std::string::npos) << captured;
  EXPECT_FALSE(showsAnyPart(captured, message)) << captured;
  EXPECT_EQ(captured.find(pin), std::string::npos);
  EXPECT_FALSE(showsAnyPart(captured, Bytes(pin.begin(), pin.end()))) << captured;
}

TEST_F(SecretTraces, EmulatorTraceWithholdsPinAndPlainTextAndIsPrivate) {
  setPin();
  emu.ctl({"trace", "--clear"});
  const Bytes message = loginDecryptLogout();
  const Bytes pinBytes(pin.begin(), pin.end());
  const std::string dumped = emu.traceText();
  ASSERT_NE(dumped.find("withheld"), std::string::npos) << dumped;
  EXPECT_FALSE(showsAnyPart(dumped, pinBytes)) << dumped;
  EXPECT_FALSE(showsAnyPart(dumped, message)) << dumped;

  const std::string traceFile = emu.directory() + "/trace.log";
  struct stat info {};
  ASSERT_EQ(stat(traceFile.c_str(), &info), 0) << traceFile;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string logged = readFile(traceFile);
  EXPECT_NE(logged.find("withheld"), std::string::npos);
  EXPECT_FALSE(showsAnyPart(logged, pinBytes));
  EXPECT_FALSE(showsAnyPart(logged, message));
}

}  // namespace
