// The base layer's edge cases: hex, formatting, trimming, line reading,
// signals, loading, the per-thread result buffers and file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/directory.h"
#include "base/dynload.h"
#include "base/error.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "base/time_text.h"

namespace {

// Checks the base layer's helpers through their edge results: exact return codes, what is left in
// the output buffer after a refusal, and who holds the returned text. Conversions and file calls
// are run on small fixed inputs, while the thread test keeps a result alive across another
// thread's calls to show that nothing is shared. The file test does its work in a fresh folder
// under /tmp, builds up three files there step by step, counts them through the directory calls
// and then removes the folder.
std::string tempDir() {
  char pattern[] = "/tmp/toolkit-base-XXXXXX";
  return mkdtemp(pattern);
}

TEST(BaseHex, BinToHexAndBack) {
  const uint8_t bytes[] = {0x0A, 0xFF};
  char text[8] = "junk";
  // The room counts the terminator: two bytes need four digits plus a zero, so 5 is just enough
  // and 4 is refused. The refusal also empties the text, so a caller that ignores the status does
  // not read the earlier "0AFF".
  EXPECT_EQ(QVStr_BinToHex(text, 5, bytes, 2), 0);
  EXPECT_STREQ(text, "0AFF");
  EXPECT_EQ(QVStr_BinToHex(text, 4, bytes, 2), -1);
  EXPECT_STREQ(text, "");

  struct Case {
    const char* text;
    size_t room;
    int status;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0a ff", 8, 0, {0x0A, 0xFF}},
      {"0AFF", 8, 0, {0x0A, 0xFF}},
      {"", 8, 0, {}},
      {"0AFF", 1, -1, {}},     // no room for the second byte
      {"0AF", 8, 1003, {}},    // odd number of digits
      {"0G", 8, 1003, {}},     // beyond f
      {"zz", 8, 1003, {}},     // not digits at all
      {"0A\n", 8, 1003, {}},   // only blanks are skipped
  };
  // count goes in as the room in out and comes back as the number of bytes decoded. The refused
  // cases expect an empty vector, so count must come back as 0 even when, as with "0G" or a room
  // of 1, part of the text was usable.
  for (const Case& c : cases) {
    uint8_t out[8] = {};
    size_t count = c.room;
    EXPECT_EQ(QVStr_HexToBin(out, &count, c.text), c.status) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(out, out + count), c.bytes) << c.text;
  }
  size_t count = 4;
  EXPECT_EQ(QVStr_HexToBin(nullptr, &count, "00"), 1001);
  EXPECT_EQ(QVStr_HexToBin(reinterpret_cast<uint8_t*>(text), nullptr, "00"), 1001);
}

TEST(BaseStrings, FormattingTrimmingAndCase) {
  char buffer[8];
  // A cut result returns 5 here, which is neither the three characters stored nor the six of the
  // full text. The text is still terminated within the four bytes of room.
  EXPECT_EQ(QVStr_Snprintf(buffer, 4, "%s", "abcdef"), 5);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(QVStr_Snprintf(buffer, 8, "%d", 42), 2);

  EXPECT_STREQ(QVStr_RTrim("ab  "), "ab");
  EXPECT_STREQ(QVStr_Trim("  ab \t"), "ab");
  EXPECT_STREQ(QVStr_LTrim("  ab "), "ab ");
  // The limit is 4096 characters and the two families treat it differently: trimming 4097
  // characters returns null, while changing the case of 5000 returns the first 4096.
  std::string tooLong(4097, 'x');
  EXPECT_EQ(QVStr_RTrim(tooLong.c_str()), nullptr);
  EXPECT_EQ(QVStr_Trim(tooLong.c_str()), nullptr);
  EXPECT_NE(QVStr_RTrim(std::string(4096, 'x').c_str()), nullptr);
  EXPECT_EQ(QVStr_RTrim(nullptr), nullptr);
  EXPECT_STREQ(QVStr_ToUpper("aBc"), "ABC");
  EXPECT_STREQ(QVStr_ToLower("aBc"), "abc");
  EXPECT_EQ(std::string(QVStr_ToUpper(std::string(5000, 'a').c_str())).size(), 4096u);

  EXPECT_EQ(QVStr_Cmp("a", "b"), -1);
  EXPECT_EQ(QVStr_Cmp("b", "a"), 1);
  const uint8_t x[] = {0x80}, y[] = {0x01};
  EXPECT_EQ(QVMem_Compare(x, y, 1), 1);  // bytes compare unsigned
  EXPECT_EQ(QVCtype_IsAscii(0x7f), 1);
  EXPECT_EQ(QVCtype_IsAscii(0x80), 0);
  EXPECT_EQ(QVCtype_IsAscii(-1), 0);
}

TEST(BaseStrings, ResultBuffersBelongToEachThread) {
  const char* mine = QVStr_ToUpper("main");
  // Joining at once means the other thread has finished its conversion before mine is read again.
  // With one buffer for the whole process, mine would now show the other thread's text.
  std::thread([] { QVStr_ToUpper("other thread"); }).join();
  EXPECT_STREQ(mine, "MAIN");
  QVError_Set(7, "main failure", 1);
  // Starts at -1 so that the 0 expected below can only come from the new thread, whose error state
  // must be unset although this thread has just stored 7.
  int otherCode = -1;
  std::thread([&] {
    otherCode = QVError_GetCode();
    QVError_Set(9, std::string(300, 'm').c_str(), 2);
    // A message of 300 characters is cut to 127.
    EXPECT_EQ(strlen(QVError_GetMessage()), 127u);
  }).join();
  EXPECT_EQ(otherCode, 0);
  EXPECT_EQ(QVError_GetCode(), 7);
  EXPECT_STREQ(QVError_GetMessage(), "main failure");
}

TEST(BaseNumbersAndSignals, Table) {
  EXPECT_DOUBLE_EQ(double(QVStd_Strtold("2.5", nullptr)), 2.5);
  char* end = nullptr;
  EXPECT_EQ(QVStd_Strtold("1e3x", &end), 1000.0L);
  EXPECT_STREQ(end, "x");
  EXPECT_EQ(QVStd_Atoll("123456789012"), 123456789012LL);
  EXPECT_FLOAT_EQ(QVStd_Strtof("0.25", nullptr), 0.25f);
  QVSignalHandlerFn first = [](int) {};
  QVSignalHandlerFn second = [](int) {};
  EXPECT_EQ(QVSignal_Set(3, first), SIG_ERR);
  EXPECT_EQ(QVSignal_Set(2, nullptr), SIG_ERR);
  // The first successful call returns the handler found in place and the next one returns first,
  // so a caller can save the result and put it back later.
  QVSignalHandlerFn original = QVSignal_Set(11, first);
  EXPECT_NE(original, SIG_ERR);
  EXPECT_EQ(QVSignal_Set(11, second), first);
  signal(SIGTERM, original);
  // The bytes are swapped, as on a little-endian host: 01 02 03 04 becomes 04 03 02 01.
  EXPECT_EQ(QVNet_Htonl(0x01020304), 0x04030201u);
  EXPECT_STREQ(QVBase_GetVersion(), "2.0.0.0");
  EXPECT_STREQ(QVBase_GetVersionText(), "Version : 2.0.0.0, Build Date : Jul 24 2015 11:28:00");
}

TEST(BaseTime, TextsHaveTheirShapes) {
  // Nineteen characters and a terminator: ten for the date, one separator, eight for the time. The
  // checked positions 4, 10 and 13 each hold one of the three separators passed in.
  char stamp[20];
  ASSERT_NE(QVTime_GetTimestamp('/', ' ', ':', stamp), nullptr);
  EXPECT_EQ(strlen(stamp), 19u);
  EXPECT_EQ(stamp[4], '/');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[13], ':');
  char* own = QVTime_GetDate('-', nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(strlen(own), 10u);
  int64_t t = 0;
  struct tm record;
  ASSERT_NE(QVTime_Gmtime(&t, &record), nullptr);
  // Time 0 is in 1970, and tm_year counts from 1900.
  EXPECT_EQ(record.tm_year, 70);
  char text[26];
  EXPECT_EQ(QVTime_Asctime(nullptr, text), nullptr);
}

TEST(BaseFiles, ReadLineModesAndWholeFiles) {
  std::string dir = tempDir();
  std::string path = dir + "/lines.txt";
  const char content[] = "ab\r\ncd";
  ASSERT_EQ(QVFile_WriteAll(path.c_str(), reinterpret_cast<const uint8_t*>(content), 6), 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  int fd = QVFile_Open(path.c_str(), 0);
  ASSERT_GE(fd, 0);
  char line[16];
  // The line end CR LF is taken off and not counted, and a last line without a line end is still
  // returned. After that the result is 0 and the buffer is emptied, so "cd" does not linger.
  EXPECT_EQ(QVFile_ReadLine(fd, line, 15), 2);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(QVFile_ReadLine(fd, line, 15), 2);
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(QVFile_ReadLine(fd, line, 15), 0);
  EXPECT_STREQ(line, "");
  QVFile_Close(fd);

  uint8_t* data = nullptr;
  size_t length = 0;
  ASSERT_EQ(QVFile_ReadAll(&data, &length, path.c_str()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), std::string(content, 6));
  QVMem_Free(data);
  EXPECT_EQ(QVFile_ReadAll(&data, &length, (dir + "/missing").c_str()), 4002);
  EXPECT_EQ(QVFile_WriteAll((dir + "/no/such/folder").c_str(), data, 0), 4002);

  std::string created = dir + "/created";
  // Creat is given 0 and the Open below names no permissions, yet both new files must be readable
  // and writable by the owner alone.
  int c = QVFile_Creat(created.c_str(), 0);
  ASSERT_GE(c, 0);
  QVFile_Close(c);
  ASSERT_EQ(stat(created.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string opened = dir + "/opened";
  int o = QVFile_Open(opened.c_str(), QV_O_CREATE | QV_O_WRITE_ONLY);
  ASSERT_GE(o, 0);
  EXPECT_EQ(QVFile_Write(o, "x", 1), 1);
  QVFile_Close(o);
  ASSERT_EQ(stat(opened.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  QVDir* d = QVDir_Open(dir.c_str());
  ASSERT_NE(d, nullptr);
  QVDirEntry entry, *result = nullptr;
  int files = 0;
  // The end of the folder is reported as status 0 with a null result, so both have to be tested.
  // The three files counted are lines.txt, created and opened.
  while (QVDir_Read(d, &entry, &result) == 0 && result != nullptr) {
    if (entry.type == QV_DIR_TYPE_FILE) ++files;
  }
  EXPECT_EQ(files, 3);
  EXPECT_EQ(QVDir_Read(d, nullptr, &result), 1001);
  EXPECT_EQ(QVDir_Close(d), 0);
  EXPECT_EQ(QVDir_Close(nullptr), -1);
  EXPECT_EQ(QVDir_Open((dir + "/missing").c_str()), nullptr);
  std::system(("rm -rf " + dir).c_str());
}

TEST(BaseDynload, ErrorTextIsHandedOutOnce) {
  EXPECT_EQ(QVDl_Open("/nonexistent/Nothing.dll", 0), nullptr);
  const char* text = QVDl_Error();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text).rfind("\"/nonexistent/Nothing.dll\": ", 0), 0u) << text;
  // Reading the error text also clears it, so a second call without a new failure gives null.
  EXPECT_EQ(QVDl_Error(), nullptr);
  void* self = QVDl_Open(nullptr, 0);
  ASSERT_NE(self, nullptr);
  EXPECT_NE(QVDl_Sym(self, "malloc"), nullptr);
  EXPECT_EQ(QVDl_Sym(self, "NoSuchSymbolAnywhere"), nullptr);
  EXPECT_NE(QVDl_Error(), nullptr);
  // The library is opened after self, and its symbol must still be found through self. It
  // therefore has to stay open until that lookup is done.
  void* crypto = QVDl_Open("libcrypto.so.3", QV_DL_GLOBAL);
  ASSERT_NE(crypto, nullptr);
  EXPECT_NE(QVDl_Sym(self, "EVP_sha256"), nullptr);  // found through the list
  EXPECT_EQ(QVDl_Close(crypto), 0);
}

}  // namespace
