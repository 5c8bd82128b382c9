// The log's daily files and month folders on a fast clock, its prefix and
// level letters, and the global log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/internal/wall_clock.h"
#include "base/log.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

// 2015-07-31 23:59:58 UTC: two clock seconds before a new day and month.
constexpr int64_t kJustBeforeAugust = 1438387198;
// 2015-07-31 11:28:00 UTC: hours away from any change of day (45 s real
// at the tests' speed-up).
constexpr int64_t kMidday = 1438342080;

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/toolkit-log-XXXXXX";
    dir_ = mkdtemp(pattern);
    plat::setClockSpeedup(1000);
    qvbase::setWallClockForTest(kMidday);
  }
  // Two clock seconds before August, then three clock seconds on (3 ms at
  // this speed). Whatever came before ran at midday, hours from the change
  // of day even on a loaded machine; set two seconds before midnight it
  // could already be past.
  static void passMidnight() {
    qvbase::setWallClockForTest(kJustBeforeAugust);
    plat::sleepMs(3000);
  }
  void TearDown() override {
    qvbase::clearWallClockForTest();
    plat::setClockSpeedup(1);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

TEST_F(LogTest, LevelsLettersAndPrefix) {
  QVLogContext* info = QVLog_Open(dir_.c_str(), "pkcs11", 8);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::string(QVLog_GetPath(info)), dir_ + "/2015-07/pkcs11_2015-07-31.log");
  struct {
    int level;
    const char* letter;
  } written[] = {{1, "F"}, {6, "E"}, {4, "W"}, {8, "I"}};
  for (const auto& w : written) EXPECT_EQ(QVLog_Write(&info, w.level, "level %d", w.level), 0);
  EXPECT_EQ(QVLog_Write(&info, 16, "not written"), 0);
  QVLogContext* debug = QVLog_Open(dir_.c_str(), "debug", 16);
  EXPECT_EQ(QVLog_Write(&debug, 16, "debug line"), 0);

  auto got = lines(QVLog_GetPath(info));
  ASSERT_EQ(got.size(), 4u);
  char ids[64];
  snprintf(ids, sizeof ids, "PID(%u)|TID(%u)|", plat::currentProcessId(), plat::currentThreadId());
  for (size_t i = 0; i < got.size(); ++i) {
    std::string expected = std::string("UTC|") + written[i].letter + "|" + ids + "level " +
                           std::to_string(written[i].level);
    EXPECT_EQ(got[i].substr(0, 4), "2015");
    EXPECT_EQ(got[i].substr(19), " " + expected) << got[i];
  }
  auto debugLines = lines(QVLog_GetPath(debug));
  ASSERT_EQ(debugLines.size(), 1u);
  EXPECT_NE(debugLines[0].find("|D|"), std::string::npos);
  QVLog_Close(info);
  QVLog_Close(debug);
}

TEST_F(LogTest, FirstLineOfANewDayGoesToANewFileInANewMonth) {
  QVLogContext* context = QVLog_Open(dir_.c_str(), "pkcs11", 8);
  ASSERT_NE(context, nullptr);
  QVLogContext* original = context;
  ASSERT_EQ(QVLog_Write(&context, 1, "before midnight"), 0);
  passMidnight();
  ASSERT_EQ(QVLog_Write(&context, 1, "after midnight"), 0);
  EXPECT_NE(context, original);
  EXPECT_EQ(std::string(QVLog_GetPath(context)), dir_ + "/2015-08/pkcs11_2015-08-01.log");
  auto july = lines(dir_ + "/2015-07/pkcs11_2015-07-31.log");
  auto august = lines(dir_ + "/2015-08/pkcs11_2015-08-01.log");
  ASSERT_EQ(july.size(), 1u);
  ASSERT_EQ(august.size(), 1u);
  EXPECT_NE(july[0].find("before midnight"), std::string::npos);
  EXPECT_NE(august[0].find("after midnight"), std::string::npos);
  QVLog_Close(context);
  QVLog_CloseGlobal();  // releases the retired context
}

TEST_F(LogTest, ConcurrentFirstLinesOfANewDayReopenOnce) {
  QVLogContext* context = QVLog_Open(dir_.c_str(), "shared", 8);
  ASSERT_NE(context, nullptr);
  passMidnight();
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&context, t] {
      for (int i = 0; i < 20; ++i) QVLog_Write(&context, 1, "writer %d line %d", t, i);
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(lines(dir_ + "/2015-08/shared_2015-08-01.log").size(), 160u);
  QVLog_Close(context);
  QVLog_CloseGlobal();
}

TEST_F(LogTest, LongMessagesAndLongTimeZonesAreWrittenWhole) {
  std::string zone(3000, 'Z');
  setenv("TZ", zone.c_str(), 1);
  QVLogContext* context = QVLog_Open(dir_.c_str(), "long", 8);
  ASSERT_NE(context, nullptr);
  std::string text(5000, 'x');
  ASSERT_EQ(QVLog_Write(&context, 1, "%s|%ld|%lld", text.c_str(), 1234567890123L, 9876543210123LL), 0);
  auto got = lines(QVLog_GetPath(context));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(text + "|1234567890123|9876543210123"), std::string::npos);
  EXPECT_NE(got[0].find(std::string(1023, 'Z') + "|F|"), std::string::npos);  // the zone text is cut to fit
  QVLog_Close(context);
  setenv("TZ", "UTC", 1);
}

TEST_F(LogTest, GlobalLogOpensOnceUntilClosed) {
  EXPECT_EQ(QVLog_OpenGlobal(dir_.c_str(), "global", 8), 0);
  EXPECT_EQ(QVLog_OpenGlobal(dir_.c_str(), "global", 8), 5007);
  QVLog_WriteGlobal(8, "into the global log");
  QVLog_CloseGlobal();
  QVLog_WriteGlobal(8, "nowhere");
  EXPECT_EQ(lines(dir_ + "/2015-07/global_2015-07-31.log").size(), 1u);
  EXPECT_EQ(QVLog_OpenGlobal(dir_.c_str(), "global", 8), 0);
  QVLog_CloseGlobal();
  EXPECT_EQ(QVLog_OpenGlobal((dir_ + "/missing").c_str(), "global", 8), 5008);
  EXPECT_EQ(QVLog_Open(nullptr, "x", 1), nullptr);
  EXPECT_EQ(QVLog_Open((dir_ + "/missing").c_str(), "x", 1), nullptr);
}

// The daily files are private to their owner, also the one a new day opens,
// and a link planted at a day's path is not followed.
TEST_F(LogTest, DailyFilesArePrivateAndNotOpenedThroughALink) {
  const mode_t oldMask = umask(0);
  qvbase::setWallClockForTest(kJustBeforeAugust);
  QVLogContext* context = QVLog_Open(dir_.c_str(), "private", 8);
  ASSERT_NE(context, nullptr);
  const std::string first = QVLog_GetPath(context);
  plat::sleepMs(3000);
  EXPECT_EQ(QVLog_Write(&context, 1, "after midnight"), 0);
  const std::string second = QVLog_GetPath(context);
  umask(oldMask);
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  QVLog_Close(context);

  const std::string target = dir_ + "/target.txt";
  std::ofstream(target) << "kept\n";
  ASSERT_EQ(symlink(target.c_str(), (dir_ + "/2015-08/planted_2015-08-01.log").c_str()), 0);
  EXPECT_EQ(QVLog_Open(dir_.c_str(), "planted", 8), nullptr);
  EXPECT_EQ(lines(target), std::vector<std::string>{"kept"});
}

TEST_F(LogTest, FailedReopeningKeepsTheOldContext) {
  QVLogContext* context = QVLog_Open(dir_.c_str(), "gone", 8);
  ASSERT_NE(context, nullptr);
  QVLogContext* original = context;
  std::system(("chmod 500 " + dir_).c_str());  // no new month folder can be made
  passMidnight();
  int status = QVLog_Write(&context, 1, "after midnight");
  std::system(("chmod 700 " + dir_).c_str());
  if (geteuid() != 0) {
    EXPECT_EQ(status, 5008);
    EXPECT_EQ(context, original);
  }
  QVLog_Close(context);
}

}  // namespace
