// The probe processes that load LumoraTokenAPI.so as applications do, and the
// fixture that runs them against the emulated token.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/emulator_fixture.h"

namespace tokenapi_test {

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
  // Every other line the process wrote on its stdout, once it has ended.
  std::vector<std::string> otherLines() {
    finish();
    std::vector<std::string> out;
    for (const std::string& l : lines_)
      if (l.empty() || l[0] != '@') out.push_back(l);
    if (!pending_.empty()) out.push_back(pending_);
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

inline std::vector<std::string> run(const std::vector<std::string>& steps) { return Probe(steps).answers(); }

inline std::vector<uint8_t> unhex(const std::string& text) {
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

inline State stateOf(const std::string& answer) {
  State s;
  EXPECT_EQ(answer.rfind("state ", 0), 0u) << answer;
  if (answer.size() > 6) s.bytes = unhex(answer.substr(6));
  EXPECT_EQ(s.bytes.size(), 116u);
  if (s.bytes.size() != 116) s.bytes.assign(116, 0);
  return s;
}

// Person 0 holds finger slot 5, person 1 slot 0 (the first enrolled finger),
// person 2 is empty.
inline std::vector<uint8_t> directoryPlaintext() {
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

inline std::string hexOf(const std::vector<uint8_t>& bytes) {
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
inline constexpr unsigned kClockSpeedup = 10;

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
    unsetenv("LUMORA_DEBUG");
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
  void loadDirectory(const std::vector<uint8_t>& plain = directoryPlaintext()) {
    emu_->ctl({"card", "0", "{\"cmd\":\"configure\",\"csn\":\"0102030405060708\",\"directory\":\"" +
                                hexOf(plain) + "\"}"});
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

}  // namespace tokenapi_test
