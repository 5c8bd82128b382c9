// The state file: written off the reply path by the daemon's saver, yet the
// last change is on disk after every way the daemon stops; private (0600);
// not rewritten when nothing changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "emulator/daemon/state_saver.h"
#include "tests/emulator/hid_test_device.h"
#include "tests/support/emulator_fixture.h"

using emu_test::Bytes;
using emu_test::hex;
using emu_test::HidTestDevice;
using lumora::test::EmulatorFixture;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool waitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// The daemon listens before its first save: wait for the file.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_TRUE(waitFor([&] { return stat(path.c_str(), &st) == 0; })) << path;
  return st;
}

nlohmann::json stateIn(const std::string& path) { return nlohmann::json::parse(readFile(path), nullptr, false); }

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/lumora-state-saver.XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

nlohmann::json snapshot(int n) { return {{"format", 1}, {"n", n}, {"pin", "3437313230333539"}}; }

Bytes addUser(const std::string& id) {
  Bytes b = hex("01 10 00 04 00");
  b.insert(b.end(), id.begin(), id.end());
  return b;
}

// Users on device 0, the login user included, from the database query.
int userCount() {
  HidTestDevice dev;
  if (!dev.ok()) return -1;
  const Bytes reply = dev.request(hex("03 16 00 01"));
  return reply.size() > 7 ? (reply[6] << 8) | reply[7] : -1;
}

}  // namespace

// Before start() the caller writes (the daemon forks after its first save);
// after it the saver's thread does. Either way: the newest snapshot lands,
// an equal one is not written again, and the destructor writes what waits.
TEST(EmulatorStateSaver, WritesTheNewestSnapshotOnceAndWhatWaitsAtTheEnd) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "saver thread" : "calling thread");
    TempFolder dir;
    const std::string path = dir.file("emu.state");
    {
      emu::StateSaver saver(path);
      if (threaded) saver.start();
      std::string error;
      saver.submit(snapshot(1));
      ASSERT_TRUE(saver.flush(&error)) << error;
      EXPECT_EQ(saver.filesWritten(), 1u);
      saver.submit(snapshot(1));
      ASSERT_TRUE(saver.flush(&error)) << error;
      EXPECT_EQ(saver.filesWritten(), 1u) << "an unchanged state was written again";
      for (int n = 2; n <= 50; ++n) saver.submit(snapshot(n));
      ASSERT_TRUE(saver.flush(&error)) << error;
      EXPECT_EQ(stateIn(path), snapshot(50));
      EXPECT_LE(saver.filesWritten(), 50u);
      saver.submit(snapshot(51));
    }
    EXPECT_EQ(stateIn(path), snapshot(51)) << "the destructor dropped a change";
  }
}

TEST(EmulatorStateSaver, ReportsAFolderItCannotWriteIn) {
  emu::StateSaver saver("/nonexistent-lumora-folder/emu.state");
  saver.start();
  saver.submit(snapshot(1));
  std::string error;
  EXPECT_FALSE(saver.flush(&error));
  EXPECT_NE(error.find("/nonexistent-lumora-folder/emu.state.tmp"), std::string::npos) << error;
  EXPECT_EQ(saver.filesWritten(), 0u);
}

// The file holds the PIN and the private keys. A temp file left behind by
// a daemon killed mid-write, readable by all, must not lend its mode.
TEST(EmulatorStateFile, StaysPrivateOverAStaleTempFile) {
  EmulatorFixture emu;
  EXPECT_EQ(statOf(emu.statePath()).st_mode & 0777, 0600u);
  const std::string tmp = emu.statePath() + ".tmp";
  {
    std::ofstream stale(tmp);
    stale << "left behind";
  }
  ASSERT_EQ(chmod(tmp.c_str(), 0644), 0);
  emu.ctl({"plug", "1"});
  ASSERT_TRUE(waitFor([&] { return stateIn(emu.statePath()).value("/devices/1/plugged"_json_pointer, false); }))
      << "the plug never reached the state file";
  EXPECT_EQ(statOf(emu.statePath()).st_mode & 0777, 0600u);
}

// Every way the daemon stops writes the last change first: the shutdown
// request (answered once the file is final), SIGTERM and SIGINT. The last
// change is a command whose reply is not even awaited, so the stop comes
// while the saver still has it in hand.
TEST(EmulatorStateFile, ChangeJustBeforeTheDaemonStopsSurvivesARestart) {
  const struct {
    const char* name;
    int signal;  // 0: the shutdown request
  } cases[] = {{"shutdown", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatorFixture emu;
    {
      emu.ctl({"card", "0", R"({"cmd":"set-pin","tries":2})"});
      HidTestDevice dev;
      ASSERT_TRUE(dev.ok());
      ASSERT_EQ(dev.write(addUser("aaa")), 64);
      if (c.signal != 0) {
        ASSERT_EQ(kill(emu.pid(), c.signal), 0);
      }
      emu.restart();
    }
    EXPECT_EQ(userCount(), 2);
    const auto state = nlohmann::json::parse(emu.ctl({"card", "0", R"({"cmd":"state"})"}));
    EXPECT_EQ(state.at("pinTries"), 2);
  }
}

// APDUs that change nothing persistent (SELECT, GET DATA) and the stop's own
// final save leave the file as the start wrote it.
TEST(EmulatorStateFile, NotRewrittenWhenNothingChanged) {
  EmulatorFixture emu;
  const struct stat before = statOf(emu.statePath());
  {
    HidTestDevice dev;
    ASSERT_TRUE(dev.ok());
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(dev.send(hex("01 05 03 09"), hex("00 A4 04 00 07 D4 10 65 09 90 00 80")), 0);
      int8_t st = 1;
      dev.receive(hex("01 06 00 63"), &st);
      ASSERT_EQ(st, 0);
    }
  }
  emu.stop();
  const struct stat after = statOf(emu.statePath());
  EXPECT_EQ(after.st_ino, before.st_ino) << "the state file was replaced";
  EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
      << "the state file was written again";
}
