// LumoraControl.so as built, against the emulated token over hidapi's API:
// list, a session with the fingerprint step (a stand-in login library, and
// the built one with a scripted prompt), a certificate and its R value
// stored, read back in another process, deleted; and two processes reading
// certificates at once. The other processes are this test program again,
// started with TOKENCTL_ROLE set.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "control_library.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "fplogin/prompt_texts.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"
#include "ui/helper_protocol.h"

extern char** environ;

using tokenctl_test::ControlLibrary;

namespace {

constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);
using Bytes = std::vector<uint8_t>;

std::string toHex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";  // as the emulator writes hex
  std::string s;
  for (uint8_t x : b) {
    s.push_back(d[x >> 4]);
    s.push_back(d[x & 15]);
  }
  return s;
}

Bytes pattern(size_t length, uint8_t seed) {
  Bytes b(length);
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts this program again in `role` with extra environment.
pid_t startRole(const std::string& role, const std::vector<std::string>& extra) {
  std::vector<std::string> env{"TOKENCTL_ROLE=" + role};
  env.insert(env.end(), extra.begin(), extra.end());
  auto overridden = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& mine : env)
      if (mine.compare(0, name.size(), name) == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=Role.Run";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// The exit status of a role, -1 when it did not end normally.
int waitRole(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) fprintf(stderr, "role died of signal %d\n", WTERMSIG(status));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runRole(const std::string& role, const std::vector<std::string>& extra) {
  return waitRole(startRole(role, extra));
}

void listAndOpen(ControlLibrary& lib, int32_t openArgument, int32_t expected = 0) {
  std::vector<char> names(256);
  int32_t length = 256;
  ASSERT_EQ(lib.GetTokenList(names.data(), &length), 0);
  ASSERT_GT(length, 0);
  ASSERT_EQ(lib.OpenSession(openArgument), expected);
}

nlohmann::json cardState(const lumora::test::EmulatorFixture& emu) {
  return nlohmann::json::parse(emu.ctl({"card", "0", R"({"cmd":"state"})"}));
}

class EmulatedToken : public ::testing::Test {
 protected:
  void SetUp() override {
    record = emu.directory() + "/login.record";
    setenv("LUMORA_TEST_LOGIN_RECORD", record.c_str(), 1);
  }
  lumora::test::EmulatorFixture emu;
  std::string record;
};

TEST_F(EmulatedToken, ListOpenStoreReadBackInAnotherProcessAndDelete) {
  ASSERT_NO_FATAL_FAILURE(emu.ctl({"card", "0", R"({"cmd":"configure","name":"LUMORA TOKEN"})"}));
  ControlLibrary lib(LOGIN_DOUBLE, "e2e");
  ASSERT_EQ(lib.readiness(), "");
  std::vector<char> names(256);
  int32_t length = 256;
  ASSERT_EQ(lib.GetTokenList(names.data(), &length), 0);
  EXPECT_STREQ(names.data(), "LUMORA 0");
  EXPECT_EQ(length, 9);
  ASSERT_EQ(lib.OpenSession(0), 0);
  EXPECT_EQ(readFile(record), "login\n");

  // A key pair (the key-pair exports), then the certificate with its R
  // value, which commits the slot.
  using GenerateFn = int32_t (*)(int32_t, int32_t, uint8_t*, int32_t*);
  auto generate = reinterpret_cast<GenerateFn>(lib.optional("S_GenerateKeyPair"));
  ASSERT_NE(generate, nullptr);
  const Bytes certificate = pattern(1500, 0x21), r = pattern(20, 0x77);
  int32_t slot = -1, pushed = -1;
  Bytes publicKey(262);
  ASSERT_EQ(generate(0, 0x11, publicKey.data(), &slot), 0);
  ASSERT_EQ(lib.PushCertificate(0, slot, certificate.data(), 1500, 2, r.data(), &pushed), 0);
  EXPECT_EQ(pushed, slot);
  const auto state = cardState(emu);
  EXPECT_EQ(state["slots"][slot]["certLength"], 1500);
  EXPECT_EQ(state["slots"][slot]["r"], toHex(r));

  EXPECT_EQ(runRole("read-back", {"TOKENCTL_SLOT=" + std::to_string(slot), "TOKENCTL_CERT=" + toHex(certificate),
                                  "TOKENCTL_R=" + toHex(r), "LUMORA_TEST_LOGIN_RECORD=" + record + ".reader"}),
            0);

  ASSERT_EQ(lib.DeleteCertificate(0, slot), 0);
  const auto after = cardState(emu);
  EXPECT_EQ(after["slots"][slot]["certLength"], 0);
  EXPECT_EQ(after["slots"][slot]["keyBits"], 0);
  EXPECT_EQ(after["slots"][slot]["r"], std::string(40, '0'));
  EXPECT_EQ(lib.Finalize(0), 0);
  EXPECT_EQ(readFile(record), "login\nlogout\n");
}

TEST_F(EmulatedToken, FingerprintResultsAndTheTopBit) {
  ControlLibrary lib(LOGIN_DOUBLE, "fp");
  std::vector<char> names(256);
  int32_t length = 256;
  ASSERT_EQ(lib.GetTokenList(names.data(), &length), 0);
  setenv("LUMORA_TEST_LOGIN_RESULT", "132", 1);
  EXPECT_EQ(lib.OpenSession(0), 132);
  unsetenv("LUMORA_TEST_LOGIN_RESULT");
  EXPECT_EQ(lib.OpenSession(kNoPrompt), 0);
  EXPECT_EQ(readFile(record), "login\n");  // bit 31 set: no prompt
  EXPECT_EQ(lib.OpenSession(0), 0);
  EXPECT_EQ(readFile(record), "login\nlogin\n");  // connected: the step runs again
  EXPECT_EQ(lib.Finalize(0), 0);
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A token that keeps answering 61 80 without data: the chain is refused at
// its first announcement, which is more than the 8 bytes the command (GET
// DATA of the certificate list) can return, instead of fetching for as long
// as the token goes on.
TEST_F(EmulatedToken, AnEndlessChainIsRefusedAtOnce) {
  ControlLibrary lib(LOGIN_DOUBLE, "chain");
  ASSERT_NO_FATAL_FAILURE(listAndOpen(lib, kNoPrompt));
  emu.ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"CA","p2":"91","sw":"6180","count":1})"});
  emu.ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"C0","sw":"6180","count":300})"});
  emu.ctl({"trace", "--clear"});
  uint8_t info[94];
  int32_t infoLength = 94, freeSpace = 0, pinTries = 0;
  EXPECT_EQ(lib.GetTokenInfo(0, info, &infoLength, &freeSpace, &pinTries), 0xFC4);
  EXPECT_EQ(countOf(emu.traceText(), "apdu > 00C0"), 0u);
  emu.ctl({"card", "0", R"({"cmd":"clear-injections"})"});
  EXPECT_EQ(lib.GetTokenInfo(0, info, &infoLength, &freeSpace, &pinTries), 0);
  EXPECT_EQ(lib.Finalize(0), 0);
}

void replug(const lumora::test::EmulatorFixture& emu, const std::vector<std::string>& whileUnplugged = {}) {
  emu.ctl({"unplug", "0"});
  ASSERT_TRUE(emu.waitForPlugState(0, false));
  if (!whileUnplugged.empty()) emu.ctl(whileUnplugged);
  emu.ctl({"plug", "0"});
  ASSERT_TRUE(emu.waitForPlugState(0, true));
}

struct TokenInfoCall {
  int32_t token = 0;
  uint8_t info[94] = {};
  int32_t length = 94, freeSpace = 0, pinTries = 0;
  int32_t operator()(ControlLibrary& lib) { return lib.GetTokenInfo(token, info, &length, &freeSpace, &pinTries); }
};

// A caller that keeps its session across an unplug and a plug: the failed
// exchange closes the dead handle, and the next call opens the device again
// and redoes the session steps, without S_Finalize, S_GetTokenList or
// S_OpenSession. The token's own session state (its verified PIN) starts
// afresh, as a re-plugged token does.
TEST_F(EmulatedToken, ASessionComesBackAfterTheDeviceIsPluggedInAgain) {
  struct Case {
    const char* name;
    bool callWhileUnplugged;
    int32_t firstCallAfterPlug;  // the call that finds the dead handle fails
  } cases[] = {
      {"a call while the device is away", true, 0},
      {"no call until the device is back", false, 0xFC3},
  };
  const std::string& pin = plat::settings().resetPin;
  using LoginFn = int32_t (*)(int32_t, const uint8_t*, int32_t);
  using StatusFn = int32_t (*)(int32_t, uint8_t*);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlLibrary lib(LOGIN_DOUBLE, "replug");
    auto login = reinterpret_cast<LoginFn>(lib.optional("S_Login"));
    auto keyPinStatus = reinterpret_cast<StatusFn>(lib.optional("S_GetKeyPinStatus"));
    ASSERT_NE(login, nullptr);
    ASSERT_NE(keyPinStatus, nullptr);
    ASSERT_NO_FATAL_FAILURE(listAndOpen(lib, kNoPrompt));
    ASSERT_EQ(login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
    TokenInfoCall info;
    ASSERT_EQ(info(lib), 0);

    emu.ctl({"unplug", "0"});
    ASSERT_TRUE(emu.waitForPlugState(0, false));
    if (c.callWhileUnplugged) {
      EXPECT_EQ(info(lib), 0xFC3);  // the exchange that finds the device gone
      EXPECT_EQ(info(lib), 0xFC2);  // no device to open
    }
    emu.ctl({"plug", "0"});
    ASSERT_TRUE(emu.waitForPlugState(0, true));
    EXPECT_EQ(info(lib), c.firstCallAfterPlug);
    EXPECT_EQ(info(lib), 0);
    EXPECT_EQ(info.pinTries, 5);
    // The re-plugged token asks for the PIN again.
    Bytes r(20);
    EXPECT_EQ(lib.GetCertificateR(0, 0, r.data()), 0xF07);
    EXPECT_EQ(login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
    EXPECT_EQ(lib.GetCertificateR(0, 0, r.data()), 0);

    // The documented re-initialisation recovers as well.
    replug(emu);
    EXPECT_EQ(lib.Finalize(0), 0);
    ASSERT_NO_FATAL_FAILURE(listAndOpen(lib, kNoPrompt));
    EXPECT_EQ(info(lib), 0);
    EXPECT_EQ(lib.Finalize(0), 0);
  }
}

// Another token in the device after the re-plug is not the one the session
// was opened on: the session does not come back to it, and listing again
// does.
TEST_F(EmulatedToken, ASessionDoesNotComeBackToAnotherToken) {
  ControlLibrary lib(LOGIN_DOUBLE, "swap");
  ASSERT_NO_FATAL_FAILURE(listAndOpen(lib, kNoPrompt));
  TokenInfoCall info;
  ASSERT_EQ(info(lib), 0);
  ASSERT_NO_FATAL_FAILURE(replug(emu, {"card", "0", R"({"cmd":"configure","csn":"0102030405060708"})"}));
  EXPECT_EQ(info(lib), 0xFC3);
  EXPECT_EQ(info(lib), 0xFC2);
  EXPECT_EQ(lib.Finalize(0), 0);
  ASSERT_NO_FATAL_FAILURE(listAndOpen(lib, kNoPrompt));
  EXPECT_EQ(info(lib), 0);
  EXPECT_EQ(Bytes(info.info + 80, info.info + 88), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(lib.Finalize(0), 0);
}

// Two tokens, and the library's own selection of the token applet failing
// in the HID exchange on one of them, then on both, in the first list of a
// library and in a list made while a session is open on the second token:
// a device whose exchange failed is left out of that list alone, the
// session's calls stay on its device, and the next list has both again.
TEST_F(EmulatedToken, AFailedExchangeOnOneDeviceLeavesTheOtherListed) {
  ASSERT_NO_FATAL_FAILURE(emu.ctl({"plug", "1"}));
  ASSERT_NO_FATAL_FAILURE(emu.ctl({"product", "1", "0x0420"}));  // counted beside device 0
  ASSERT_TRUE(emu.waitForPlugState(1, true));
  ASSERT_NO_FATAL_FAILURE(emu.ctl({"card", "0", R"({"cmd":"configure","name":"FIRST"})"}));
  ASSERT_NO_FATAL_FAILURE(emu.ctl({"card", "1", R"({"cmd":"configure","name":"SECOND"})"}));
  const std::string both("FIRST 0\0SECOND 1\0", 17);
  // The HID command that carries a 12-byte APDU, SELECT of the token applet.
  const std::string selectCommand = "01050309000000000C";
  struct Case {
    const char* name;
    std::vector<std::string> failing;
    std::string listed;  // the names, each NUL-terminated
    int32_t result;
  } cases[] = {
      {"the first device fails", {"0"}, std::string("SECOND 0\0", 9), 0},
      {"the second device fails", {"1"}, std::string("FIRST 0\0", 8), 0},
      {"both fail", {"0", "1"}, "", 0xFC2},
  };
  for (const Case& c : cases) {
    for (bool session : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (session ? ", a session open on the second token" : ", first list"));
      ControlLibrary lib(LOGIN_DOUBLE, "two");
      std::vector<char> names(256, '\x7F');
      int32_t length = 256;
      if (session) {
        ASSERT_EQ(lib.GetTokenList(names.data(), &length), 0);
        ASSERT_EQ(std::string(names.data(), static_cast<size_t>(length)), both);
        ASSERT_EQ(lib.OpenSession(1 | kNoPrompt), 0);
      }
      for (const std::string& device : c.failing) {
        // The controller's own selection when it opens the device goes
        // through (a delay of 0 ms); the library's selection behind it fails.
        emu.ctl({"inject", device, selectCommand, "delay", "0", "1"});
        emu.ctl({"inject", device, selectCommand, "status", "-5", "1"});
      }
      length = 256;
      EXPECT_EQ(lib.GetTokenList(names.data(), &length), c.result);
      EXPECT_EQ(std::string(names.data(), static_cast<size_t>(length)), c.listed);
      if (session) {
        emu.ctl({"trace", "--clear"});
        TokenInfoCall info;
        info.token = 1;
        EXPECT_EQ(info(lib), 0);
        const std::string trace = emu.traceText();
        EXPECT_EQ(countOf(trace, "dev0 "), 0u) << trace;
        EXPECT_GT(countOf(trace, "dev1 "), 0u);
      }

      length = 256;
      EXPECT_EQ(lib.GetTokenList(names.data(), &length), 0);
      EXPECT_EQ(std::string(names.data(), static_cast<size_t>(length)), both);
      for (const char* device : {"0", "1"}) emu.ctl({"inject", device, "--clear"});
    }
  }
}

// The built LumoraTokenAuth.so beside the library, its prompt scripted:
// the library's own controller drives the emulated sensor.
class BuiltLoginLibrary : public EmulatedToken {
 protected:
  void SetUp() override {
    EmulatedToken::SetUp();
    script = emu.directory() + "/prompt.script";
    shown = emu.directory() + "/prompt.record";
    setenv("LUMORA_UI", "scripted", 1);
    setenv("LUMORA_UI_SCRIPT", script.c_str(), 1);
    setenv("LUMORA_UI_RECORD", shown.c_str(), 1);
    setenv("LUMORA_CLOCK_SPEEDUP", "5", 1);  // read by each copy of the libraries as it loads
  }
  void TearDown() override {
    for (const char* name : {"LUMORA_UI", "LUMORA_UI_SCRIPT", "LUMORA_UI_RECORD", "LUMORA_CLOCK_SPEEDUP"}) {
      unsetenv(name);
    }
  }
  std::vector<std::string> shownMoments() const {
    std::vector<std::string> moments;
    std::ifstream in(shown);
    for (std::string line; std::getline(in, line);) {
      const auto fields = ui::helper::decodeLine(line);
      if (fields.size() > 2 && fields[0] == "moment") moments.push_back(fields[2]);
    }
    return moments;
  }
  std::string script, shown;
};

TEST_F(BuiltLoginLibrary, OpenSessionResults) {
  {
    CCtrlOrvaneSensor controller;
    ASSERT_TRUE(controller.isOpened());
    ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(controller, emu, "aaa"));
  }
  struct Case {
    const char* name;
    int32_t argument;
    std::vector<std::string> fingers;
    std::vector<std::string> press;
    int32_t result;
    int mismatches;
  };
  const std::vector<Case> cases = {
      {"enrolled finger", 0, {"aaa"}, {}, 0, 0},
      {"cancel", 0, {}, {"press", "cancel", "1", "3", fplogin::text::kPutFinger}, 105, 0},
      {"unknown fingers until the attempts run out", 0, std::vector<std::string>(6, "unknown"), {}, 133, 6},
      {"bit 31 set", kNoPrompt, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(script, std::ios::trunc);
      if (!c.press.empty()) out << ui::helper::encodeLine(c.press);
    }
    remove(shown.c_str());
    if (!c.fingers.empty()) {
      std::vector<std::string> args = {"finger", "0"};
      args.insert(args.end(), c.fingers.begin(), c.fingers.end());
      emu.ctl(args);
    }
    ControlLibrary lib(ControlLibrary::builtLoginLibrary(), "fp-built");
    ASSERT_EQ(lib.readiness(), "");
    ASSERT_NO_FATAL_FAILURE(listAndOpen(lib, c.argument, c.result));
    const std::vector<std::string> moments = shownMoments();
    if (c.argument == kNoPrompt) {
      EXPECT_TRUE(moments.empty()) << "bit 31 set, yet the prompt showed " << moments.size() << " moments";
    } else {
      EXPECT_EQ(std::count(moments.begin(), moments.end(), fplogin::text::kMismatch), c.mismatches);
      EXPECT_EQ(std::count(moments.begin(), moments.end(), fplogin::text::kSuccess), c.result == 0 ? 1 : 0);
    }
    if (c.argument == 0 && c.result == 0) {
      // Connected: the step runs again, and the login library remembers
      // the verification until the library's logout.
      remove(shown.c_str());
      EXPECT_EQ(lib.OpenSession(0), 0);
      EXPECT_TRUE(shownMoments().empty());
    }
    EXPECT_EQ(lib.Finalize(0), 0);
    emu.ctl({"finger", "0", "--clear"});
  }
}

TEST_F(EmulatedToken, TwoProcessesReadingCertificatesAtOnce) {
  const Bytes first = pattern(1000, 0x10), second = pattern(1000, 0x90);
  for (auto [slot, der] : {std::pair{0, first}, std::pair{1, second}}) {
    nlohmann::json load = {{"cmd", "load-slot"}, {"slot", slot}, {"certificate", toHex(der)}};
    emu.ctl({"card", "0", load.dump()});
  }
  pid_t a = startRole("reader", {"TOKENCTL_SLOT=0", "TOKENCTL_CERT=" + toHex(first)});
  pid_t b = startRole("reader", {"TOKENCTL_SLOT=1", "TOKENCTL_CERT=" + toHex(second)});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(waitRole(a), 0);
  EXPECT_EQ(waitRole(b), 0);
}

// The other processes' side. Each returns through its exit status.
TEST(Role, Run) {
  const char* role = getenv("TOKENCTL_ROLE");
  if (role == nullptr) GTEST_SKIP() << "run by the tests above in their own processes";
  const int slot = atoi(getenv("TOKENCTL_SLOT"));
  const std::string expected = getenv("TOKENCTL_CERT");
  ControlLibrary lib(LOGIN_DOUBLE, role);
  ASSERT_NO_FATAL_FAILURE(listAndOpen(lib, kNoPrompt));
  Bytes out(2080);
  if (std::string(role) == "reader") {
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(lib.DeleteKeyContext(0, slot), 0);  // every round reads the token
      ASSERT_EQ(lib.GetCertificate(0, slot, out.data()), 0);
      ASSERT_EQ(toHex(Bytes(out.begin(), out.begin() + static_cast<long>(expected.size() / 2))), expected) << i;
    }
    return;
  }
  int32_t count = 0, index[7], length[7];
  ASSERT_EQ(lib.GetCertificateList(0, &count, index, length), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(index[0], slot);
  EXPECT_EQ(length[0], static_cast<int32_t>(expected.size() / 2));
  ASSERT_EQ(lib.GetCertificate(0, slot, out.data()), 0);
  EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + length[0])), expected);
  Bytes r(20);
  EXPECT_EQ(lib.GetCertificateR(0, slot, r.data()), 0xF07);  // readable only after a PIN login
  using LoginFn = int32_t (*)(int32_t, const uint8_t*, int32_t);
  auto login = reinterpret_cast<LoginFn>(lib.optional("S_Login"));
  ASSERT_NE(login, nullptr);
  const std::string& pin = plat::settings().resetPin;
  ASSERT_EQ(login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
  ASSERT_EQ(lib.GetCertificateR(0, slot, r.data()), 0);
  EXPECT_EQ(toHex(r), getenv("TOKENCTL_R"));
  EXPECT_EQ(lib.Finalize(0), 0);
}

}  // namespace

