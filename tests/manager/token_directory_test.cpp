// The directory through the manager's controller: read from a known
// plaintext, written back after a token reset with no key left, and read
// back from the card; failures that must leave the card's directory alone.
#include <gtest/gtest.h>

#include <cstring>

#include "manager/token_directory.h"
#include "tests/manager/manager_fixture.h"

namespace {

using namespace manager_test;

std::vector<uint8_t> recordBytes(const manager::DirectoryRecord& r) {
  return {r.data(), r.data() + manager::kDirectoryRecordLength};
}

TEST_F(ManagerToken, DirectoryWrittenBackAfterAResetHasNoKeys) {
  const std::vector<uint8_t> plain = knownDirectory();
  loadDirectory(plain);
  CCtrlOrvaneSensor ctrl;
  ASSERT_EQ(ctrl.selectApplet(), 0);
  ASSERT_EQ(ctrl.resetToken(), 0);

  manager::DirectoryRecord record;
  ASSERT_EQ(manager::readTokenDirectory(ctrl, record), 0);
  EXPECT_EQ(recordBytes(record), std::vector<uint8_t>(plain.begin(), plain.begin() + 76));
  ASSERT_EQ(manager::writeResetDirectory(ctrl, record), 0);

  // Identity numbers, statuses and finger ids stay; every key index is '0'
  // and the four bytes after the record are zero.
  std::vector<uint8_t> expected = plain;
  for (size_t at : {11, 12, 14, 15, 30, 31, 50, 51, 70, 71}) expected[at] = '0';
  std::fill(expected.begin() + 76, expected.end(), 0);
  EXPECT_EQ(cardDirectory(), expected);

  manager::DirectoryRecord again;
  ASSERT_EQ(manager::readTokenDirectory(ctrl, again), 0);
  EXPECT_EQ(recordBytes(again), std::vector<uint8_t>(expected.begin(), expected.begin() + 76));
}

TEST_F(ManagerToken, DirectoryWithoutBusinessEntryReadsAsEmpty) {
  std::vector<uint8_t> plain = knownDirectory();
  plain[0] = 'X';
  loadDirectory(plain);
  CCtrlOrvaneSensor ctrl;
  manager::DirectoryRecord record;
  ASSERT_EQ(manager::readTokenDirectory(ctrl, record), 0);
  std::vector<uint8_t> empty(76, '0');
  for (size_t at : {0, 16, 36, 56}) empty[at] = 'X';
  EXPECT_EQ(recordBytes(record), empty);
  // Written back as read.
  ASSERT_EQ(manager::writeResetDirectory(ctrl, record), 0);
  empty.resize(80, 0);
  EXPECT_EQ(cardDirectory(), empty);
}

TEST_F(ManagerToken, FailedStepsWriteNothing) {
  struct Case {
    const char* name;
    const char* inject;  // card request before the write
    bool writeSent;
    int result;
  };
  const Case cases[] = {
      {"serial number refused", R"({"cmd":"inject","cla":"00","ins":"CA","p2":"11","sw":"6A88"})", false, 1},
      {"no challenge", R"({"cmd":"inject","cla":"00","ins":"84","sw":"6985"})", false, 1},
      {"write refused", R"({"cmd":"inject","cla":"A4","ins":"FC","sw":"6988"})", true, 1},
  };
  const std::vector<uint8_t> plain = knownDirectory();
  loadDirectory(plain);
  CCtrlOrvaneSensor ctrl;
  manager::DirectoryRecord record;
  ASSERT_EQ(manager::readTokenDirectory(ctrl, record), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.ctl({"card", "0", c.inject});
    emu_.ctl({"trace", "--clear"});
    EXPECT_EQ(manager::writeResetDirectory(ctrl, record), c.result);
    EXPECT_EQ(emu_.traceText().find("card apdu > A4FC") != std::string::npos, c.writeSent);
    EXPECT_EQ(cardDirectory(), plain);
    emu_.ctl({"card", "0", R"({"cmd":"clear-injections"})"});
  }
  // A token without the information applet has no directory to read; its
  // commands reach the token applet selected last.
  emu_.ctl({"card", "0", R"({"cmd":"configure","infoApplet":false})"});
  ASSERT_EQ(ctrl.selectApplet(), 0);
  EXPECT_EQ(manager::readTokenDirectory(ctrl, record), 1);
}

}  // namespace
