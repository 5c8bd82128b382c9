// LumoraTokenAPI.so as applications load it, against the emulated token:
// each scenario runs in probe processes (tokenapi-probe), which see one
// another through the shared state.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/named_mutex.h"
#include "tests/support/emulator_fixture.h"
#include "userapi/shared_state.h"

namespace {

namespace fs = std::filesystem;

// A probe process; its "@" lines are the steps' answers.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& steps) {
    std::string command = PROBE_PROGRAM;
    for (const std::string& s : steps) command += " '" + s + "'";
    pipe_ = popen(command.c_str(), "r");
  }
  ~Probe() { finish(); }

  // Reads lines until one starts with "@prefix", at most `limit`.
  std::string waitFor(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (size_t i = seen_; i < lines_.size(); ++i) {
        if (lines_[i].rfind("@" + prefix, 0) == 0) {
          seen_ = i + 1;
          return lines_[i].substr(1);
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (pipe_ == nullptr || left.count() <= 0 || !readLine(static_cast<int>(left.count()))) return {};
    }
  }
  // The answers of every step, in order, once the process has ended.
  std::vector<std::string> answers() {
    finish();
    std::vector<std::string> out;
    for (const std::string& l : lines_)
      if (!l.empty() && l[0] == '@') out.push_back(l.substr(1));
    return out;
  }
  int exitStatus() {
    finish();
    return status_;
  }

 private:
  // Raw reads from the pipe (stdio's buffer would hide lines from poll).
  bool readLine(int timeoutMs) {
    pollfd p{fileno(pipe_), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    return readSome();
  }
  bool readSome() {
    char buffer[4096];
    const ssize_t n = read(fileno(pipe_), buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
    return true;
  }
  void finish() {
    if (pipe_ == nullptr) return;
    while (readSome()) {
    }
    status_ = pclose(pipe_);
    pipe_ = nullptr;
  }

  FILE* pipe_ = nullptr;
  std::string pending_;
  std::vector<std::string> lines_;
  size_t seen_ = 0;
  int status_ = -1;
};

std::vector<std::string> run(const std::vector<std::string>& steps) { return Probe(steps).answers(); }

std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The shared block from a "state HEX" answer.
struct State {
  std::vector<uint8_t> bytes;
  int32_t at(size_t offset) const {
    return static_cast<int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
  }
  int32_t currentUser() const { return at(76); }
  int32_t pinLogin() const { return at(80); }
  int32_t openHandle() const { return at(88); }
};

State stateOf(const std::string& answer) {
  State s;
  EXPECT_EQ(answer.rfind("state ", 0), 0u) << answer;
  if (answer.size() > 6) s.bytes = unhex(answer.substr(6));
  EXPECT_EQ(s.bytes.size(), 116u);
  if (s.bytes.size() != 116) s.bytes.assign(116, 0);
  return s;
}

// Person 0 holds finger slot 5, person 1 slot 0 (the first enrolled finger),
// person 2 is empty.
std::vector<uint8_t> directoryPlaintext() {
  std::vector<uint8_t> d(80, '0');
  d[0] = 'O';
  const char business[] = "1234567890";
  std::copy(business, business + 10, d.begin() + 1);
  d[11] = 0;
  d[12] = 1;
  for (int p = 0; p < 3; ++p) {
    auto e = d.begin() + 16 + 20 * p;
    e[0] = p == 2 ? 'X' : 'O';
    const char idn[] = "9001011234567";
    std::copy(idn, idn + 13, e + 1);
    e[14] = static_cast<uint8_t>(2 + p);
  }
  d[16 + 16] = 5;
  d[36 + 17] = 0;
  d[76] = 0x55;
  return d;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The library, the device controller library and the emulator run on one
// fast clock, so the prompt's 20 s limit still comes before the device's
// 25 s capture time-out, with room for a loaded machine.
constexpr unsigned kClockSpeedup = 10;

// Lets a waiting probe go on, whatever the test's outcome.
struct FileOnExit {
  std::string path;
  ~FileOnExit() { std::ofstream(path) << "1"; }
};

class TokenApiLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMORA_CLOCK_SPEEDUP", std::to_string(kClockSpeedup).c_str(), 1);
    emu_ = std::make_unique<lumora::test::EmulatorFixture>(lumora::test::EmulatorFixture::Options{kClockSpeedup});
    script_ = emu_->directory() + "/ui-script";
    record_ = emu_->directory() + "/ui-record";
    setScript({});
    setenv("LUMORA_UI", "scripted", 1);
    setenv("LUMORA_UI_SCRIPT", script_.c_str(), 1);
    setenv("LUMORA_UI_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUMORA_UI");
    unsetenv("LUMORA_UI_SCRIPT");
    unsetenv("LUMORA_UI_RECORD");
    emu_.reset();
  }

  void setScript(const std::vector<std::string>& lines) {
    std::ofstream out(script_, std::ios::trunc);
    for (const std::string& l : lines) out << l << "\n";
  }
  std::string record() const {
    std::ifstream in(record_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void loadDirectory() {
    emu_->ctl({"card", "0", "{\"cmd\":\"configure\",\"csn\":\"0102030405060708\",\"directory\":\"" +
                                hexOf(directoryPlaintext()) + "\"}"});
  }
  // Enrols the finger "aaa" (slot 0) through the library's own SensorLink.so.
  void enrolFirstFinger() {
    emu_->ctl({"finger", "0", "aaa"});
    const auto a = run({"open", "enrol"});
    ASSERT_EQ(a, (std::vector<std::string>{"open 0 99", "enrol 0"}));
  }
  // A folder holding a copy of the library and, optionally, a SensorLink.so.
  std::string libraryCopy(const std::string& name, const char* sensorLink) {
    const fs::path dir = fs::path(emu_->directory()) / name;
    fs::create_directories(dir);
    fs::copy_file(fs::path(getenv("LUMORA_OUT")) / "LumoraTokenAPI.so", dir / "LumoraTokenAPI.so");
    if (sensorLink != nullptr) fs::copy_file(sensorLink, dir / "SensorLink.so");
    return (dir / "LumoraTokenAPI.so").string();
  }

  std::unique_ptr<lumora::test::EmulatorFixture> emu_;
  std::string script_, record_;
};

TEST_F(TokenApiLibrary, OpenAndCloseResultCodes) {
  const auto a = run({"close", "open", "close:98", "stub:LoginSC", "stub:GetCSN", "close", "close", "state",
                      "open:null", "state"});
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[0], "close 100") << "closed before any open";
  EXPECT_EQ(a[1], "open 0 99");
  EXPECT_EQ(a[2], "close 4000") << "another handle";
  EXPECT_EQ(a[3], "stub 104") << "not built yet";
  EXPECT_EQ(a[4], "stub 104");
  EXPECT_EQ(a[5], "close 0");
  EXPECT_EQ(a[6], "close 100") << "closed again";
  const State s = stateOf(a[7]);
  EXPECT_EQ(s.openHandle(), -1);
  EXPECT_EQ(s.currentUser(), -1);
  EXPECT_EQ(s.pinLogin(), 0);
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + 96, s.bytes.begin() + 112), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(a[8], "open 4000") << "no room for the handle";
  EXPECT_EQ(stateOf(a[9]).openHandle(), -1);
  EXPECT_NE(emu_->traceText().find("card apdu > FE660001025256"), std::string::npos) << emu_->traceText();
}

TEST_F(TokenApiLibrary, OpenMarksTheDirectoryNotLoadedAndKeepsTheRest) {
  // The close attaches the library (and answers 100) before the first look.
  const auto a = run({"close", "state", "open", "state"});
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], "close 100");
  const State before = stateOf(a[1]);
  EXPECT_EQ(before.openHandle(), -1) << "initial values of the first attach";
  EXPECT_EQ(before.currentUser(), -1);
  EXPECT_EQ(before.at(84), -1);
  const State after = stateOf(a[3]);
  for (size_t i = 0; i < 76; ++i) EXPECT_EQ(after.bytes[i], '0') << i;
  EXPECT_EQ(after.openHandle(), 99);
  EXPECT_EQ(after.bytes[92], 1);
  EXPECT_EQ(after.currentUser(), -1);
}

TEST_F(TokenApiLibrary, NoDeviceIs102AndStaysClosed) {
  emu_->ctl({"unplug", "0"});
  ASSERT_TRUE(emu_->waitForPlugState(0, false));
  const auto a = run({"open", "state"});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].substr(0, 8), "open 102");
  EXPECT_EQ(stateOf(a[1]).openHandle(), -1);
}

TEST_F(TokenApiLibrary, AMissingDeviceLibraryIsTriedAgainAtEachOpen) {
  const std::string lib = libraryCopy("alone", nullptr);
  const auto a = run({"lib:" + lib, "open", "open", "link-sensorlink", "open"});
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].substr(0, 9), "open 4001");
  EXPECT_EQ(a[1].substr(0, 9), "open 4001") << "the failed load is not remembered";
  EXPECT_EQ(a[3], "open 0 99") << "found once it is there";
}

TEST_F(TokenApiLibrary, ADeviceLibraryWithoutItsFingerprintEntriesIsRefused) {
  const std::string lib = libraryCopy("stub", STUB_SENSORLINK);
  Probe probe({"lib:" + lib, "open", "login", "close"});
  const auto a = probe.answers();
  EXPECT_EQ(probe.exitStatus(), 0) << "no call through a missing entry";
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].substr(0, 9), "open 4001");
  EXPECT_EQ(a[1], "login 100");
  EXPECT_EQ(a[2], "close 100");
}

TEST_F(TokenApiLibrary, FingerprintLoginReadsTheDirectoryAndSetsTheCurrentUser) {
  loadDirectory();
  ASSERT_NO_FATAL_FAILURE(enrolFirstFinger());
  emu_->ctl({"finger", "0", "aaa"});
  const auto a = run({"open", "login", "state", "close", "state"});
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[1], "login 0");
  const State s = stateOf(a[2]);
  const std::vector<uint8_t> plain = directoryPlaintext();
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + 60, s.bytes.begin() + 76),
            std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 60),
            std::vector<uint8_t>(plain.begin() + 16, plain.begin() + 76));
  EXPECT_EQ(s.currentUser(), 1) << "person 1 holds finger slot 0";
  EXPECT_EQ(a[3], "close 0");
  EXPECT_EQ(stateOf(a[4]).currentUser(), -1);
  EXPECT_NE(record().find("moment\t3014\t지문인증 성공!!"), std::string::npos) << record();
}

TEST_F(TokenApiLibrary, AnUnknownFingerIsRefusedAfterThreeAttempts) {
  loadDirectory();
  ASSERT_NO_FATAL_FAILURE(enrolFirstFinger());
  emu_->ctl({"finger", "0", "unknown", "unknown", "unknown"});
  const auto a = run({"open", "login", "state"});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], "login 133");
  const State s = stateOf(a[2]);
  EXPECT_EQ(s.currentUser(), -1);
  EXPECT_EQ(s.bytes[60], '0') << "no directory read without a match";
}

TEST_F(TokenApiLibrary, CancelAndTimeOut) {
  loadDirectory();
  ASSERT_NO_FATAL_FAILURE(enrolFirstFinger());
  setScript({"press\tcancel\t1\t3\t지문을 인증해 주세요"});
  auto a = run({"open", "login", "state"});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], "login 5");
  EXPECT_NE(record().find("moment\t3012\t지문인증 취소!!"), std::string::npos) << record();
  EXPECT_EQ(stateOf(a[2]).currentUser(), -1);

  setScript({});
  a = run({"open", "login"});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1], "login 132");
  EXPECT_NE(record().find("moment\t3015\t입력시간 초과!!"), std::string::npos) << record();

  // The stopped verification leaves the device ready for the next one.
  emu_->ctl({"finger", "0", "aaa"});
  a = run({"open", "login"});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1], "login 0");
}

// A logs in and stays; C changes the shared block meanwhile (opens through a
// device controller library without a device, so only the shared state is
// raced, not the device); B, opened afterwards, sees A's login.
TEST_F(TokenApiLibrary, ProcessesShareOneLoginWhileAThirdRacesThem) {
  loadDirectory();
  ASSERT_NO_FATAL_FAILURE(enrolFirstFinger());
  emu_->ctl({"finger", "0", "aaa"});
  const std::string held = emu_->directory() + "/a-logged-in", release = emu_->directory() + "/a-may-go";
  Probe a({"open", "login", "state", "signal:" + held, "wait:" + release, "close"});
  FileOnExit letGo{release};  // before a's end is awaited
  ASSERT_EQ(a.waitFor("open"), "open 0 99");
  Probe c({"lib:" + libraryCopy("racer", STUB_SENSORLINK_COMPLETE), "race:" + held, "state"});
  ASSERT_EQ(a.waitFor("login"), "login 0");
  ASSERT_EQ(a.waitFor("signal"), "signal");
  const auto fromC = c.answers();
  ASSERT_EQ(fromC.size(), 2u);
  std::istringstream race(fromC[0]);
  std::string word;
  int rounds = 0, unexpected = -1;
  race >> word >> rounds >> unexpected;
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(unexpected, 0) << fromC[0];
  EXPECT_EQ(stateOf(fromC[1]).currentUser(), 1) << "C sees A's login too";

  const auto b = run({"open", "state"});
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], "open 0 99");
  const State seen = stateOf(b[1]);
  EXPECT_EQ(seen.currentUser(), 1) << "B sees A's login";
  EXPECT_EQ(seen.openHandle(), 99);
  std::ofstream(release) << "1";
  const auto fromA = a.answers();
  ASSERT_EQ(fromA.size(), 6u);
  EXPECT_EQ(stateOf(fromA[2]).currentUser(), 1);
  EXPECT_EQ(fromA[5], "close 0");
}

// Every change of the shared block waits for the process-shared lock.
TEST_F(TokenApiLibrary, OpenWaitsForTheSharedLock) {
  auto mutex = plat::NamedMutex::open(userapi::kSharedStateMutexName);
  ASSERT_TRUE(mutex);
  auto lock = std::make_unique<plat::NamedMutexLock>(mutex.get());
  ASSERT_TRUE(lock->owns());
  Probe probe({"open", "state"});
  EXPECT_EQ(probe.waitFor("open", std::chrono::milliseconds(1500)), "") << "opened while the lock was held";
  lock.reset();
  EXPECT_EQ(probe.waitFor("open"), "open 0 99");
  EXPECT_EQ(stateOf(probe.waitFor("state")).openHandle(), 99);
}

}  // namespace
