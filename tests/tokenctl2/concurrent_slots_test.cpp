// Several processes with their own copy of LumoraControl.so generating key
// pairs on one emulated token at once: each must be given a slot of its own
// (the token shows a generated slot as free until its certificate commits),
// sign with its own key, and commit its own certificate. A process that ends
// before its commit gives its slot back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "control_library.h"
#include "openssl_helpers.h"
#include "tests/support/emulator_fixture.h"

using tokenctl_test::ControlLibrary;
using namespace tokenctl2_test;

namespace {

constexpr int kSlots = 7;
constexpr auto kLineBound = std::chrono::seconds(60);

// A slot_worker process with its standard input and output on pipes.
class Worker {
 public:
  explicit Worker(const std::string& folder) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(SLOT_WORKER, SLOT_WORKER, folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toWorker_ = in[1];
    fromWorker_ = out[0];
  }
  ~Worker() {
    if (toWorker_ >= 0) close(toWorker_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fromWorker_ >= 0) close(fromWorker_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(toWorker_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line, split at blanks; empty when none came within the bound.
  std::vector<std::string> reply() {
    const auto deadline = std::chrono::steady_clock::now() + kLineBound;
    while (buffer_.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fromWorker_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = read(fromWorker_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    const size_t end = buffer_.find('\n');
    std::istringstream line(buffer_.substr(0, end));
    buffer_.erase(0, end + 1);
    std::vector<std::string> words;
    for (std::string word; line >> word;) words.push_back(word);
    return words;
  }

  // Sends `line` and expects a reply starting with `answer`.
  std::vector<std::string> step(const std::string& line, const char* answer) {
    send(line);
    return expect(answer);
  }
  std::vector<std::string> expect(const char* answer) {
    std::vector<std::string> words = reply();
    EXPECT_TRUE(!words.empty() && words[0] == answer) << "worker " << pid_ << " did not answer " << answer;
    return words;
  }

  // Ends the process at once, as a crash would.
  void kill9() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Closes its input and waits for it to end; its exit status.
  int finish() {
    close(toWorker_);
    toWorker_ = -1;
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int toWorker_ = -1;
  int fromWorker_ = -1;
  std::string buffer_;
};

struct Generated {
  int32_t rc = -1;
  int32_t slot = -1;
  Bytes blob;
};

Generated generated(const std::vector<std::string>& words) {
  Generated g;
  if (words.size() != 4) return g;
  g.rc = std::stoi(words[1]);
  g.slot = std::stoi(words[2]);
  g.blob = hexBytes(words[3]);
  return g;
}

class ConcurrentSlots : public ::testing::Test {
 protected:
  nlohmann::json state() { return nlohmann::json::parse(emu.ctl({"card", "0", R"({"cmd":"state"})"})); }

  lumora::test::EmulatorFixture emu;
  // One copy of the library and its fingerprint login stand-in for all
  // workers; each process loads it on its own.
  ControlLibrary folder{LOGIN_DOUBLE, "slots"};
};

TEST_F(ConcurrentSlots, EightProcessesGenerateBeforeAnyCommits) {
  constexpr int kWorkers = 8;  // one more than the token has slots
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < kWorkers; ++i) workers.push_back(std::make_unique<Worker>(folder.folder.string()));
  for (auto& w : workers) ASSERT_FALSE(w->expect("ready").empty());

  // Every process generates before any of them commits.
  for (auto& w : workers) w->send("gen");
  std::vector<Generated> keys;
  for (auto& w : workers) keys.push_back(generated(w->expect("generated")));

  std::set<int32_t> slots;
  int refused = 0;
  for (const Generated& g : keys) {
    if (g.rc == 0x0F08) {
      ++refused;  // no free slot left
      continue;
    }
    ASSERT_EQ(g.rc, 0);
    EXPECT_TRUE(slots.insert(g.slot).second) << "slot " << g.slot << " given twice";
  }
  EXPECT_EQ(refused, kWorkers - kSlots);
  EXPECT_EQ(slots.size(), static_cast<size_t>(kSlots));

  // Each signs with the key it was given and commits its own certificate.
  for (int i = 0; i < kWorkers; ++i) {
    if (keys[static_cast<size_t>(i)].rc != 0) continue;
    workers[static_cast<size_t>(i)]->send("sign message-of-worker-" + std::to_string(i));
  }
  for (int i = 0; i < kWorkers; ++i) {
    const Generated& g = keys[static_cast<size_t>(i)];
    if (g.rc != 0) continue;
    SCOPED_TRACE(i);
    const std::vector<std::string> words = workers[static_cast<size_t>(i)]->expect("signed");
    ASSERT_EQ(words.size(), 3u);
    ASSERT_EQ(words[1], "0");
    const std::string text = "message-of-worker-" + std::to_string(i);
    EVP_PKEY* key = publicKeyFromBlob(g.blob);
    EXPECT_TRUE(verifySha256(key, Bytes(text.begin(), text.end()), hexBytes(words[2])));
    EVP_PKEY_free(key);
  }
  for (int i = 0; i < kWorkers; ++i) {
    if (keys[static_cast<size_t>(i)].rc != 0) continue;
    workers[static_cast<size_t>(i)]->send("push " + toHex(patternBytes(300 + static_cast<size_t>(i), 0x30)));
  }
  for (int i = 0; i < kWorkers; ++i) {
    const Generated& g = keys[static_cast<size_t>(i)];
    if (g.rc != 0) continue;
    const std::vector<std::string> words = workers[static_cast<size_t>(i)]->expect("pushed");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1], "0");
    EXPECT_EQ(words[2], std::to_string(g.slot));
  }
  for (auto& w : workers) EXPECT_EQ(w->finish(), 0);

  // The token holds seven certificates, each in the slot of its key.
  const nlohmann::json card = state();
  EXPECT_EQ(card["certList"].get<std::string>().substr(0, 2), "07");
  for (int i = 0; i < kWorkers; ++i) {
    const Generated& g = keys[static_cast<size_t>(i)];
    if (g.rc != 0) continue;
    EXPECT_EQ(card["slots"][g.slot]["certLength"], 300 + i) << "slot " << g.slot;
  }
}

TEST_F(ConcurrentSlots, ASlotHeldByALiveProcessIsSkippedAndFreedWhenItDies) {
  Worker holder(folder.folder.string());
  ASSERT_FALSE(holder.expect("ready").empty());
  const Generated held = generated(holder.step("gen", "generated"));
  ASSERT_EQ(held.rc, 0);

  {
    Worker other(folder.folder.string());
    ASSERT_FALSE(other.expect("ready").empty());
    const Generated g = generated(other.step("gen", "generated"));
    ASSERT_EQ(g.rc, 0);
    EXPECT_NE(g.slot, held.slot);
    EXPECT_EQ(other.finish(), 0);  // ends without a commit, its library unloaded
  }

  // The holder dies before its commit: its slot is the lowest free one again.
  holder.kill9();
  Worker next(folder.folder.string());
  ASSERT_FALSE(next.expect("ready").empty());
  const Generated g = generated(next.step("gen", "generated"));
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(g.slot, held.slot);
  EXPECT_EQ(next.finish(), 0);
}

}  // namespace
