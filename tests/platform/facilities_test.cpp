/*
 * Exercises the platform layer one facility at a time: library loading, paths, clock, debug
 * output, private files, message boxes, random bytes, process ids and wiping. Much of what these
 * calls depend on belongs to the whole process, such as HOME, the umask, the clock speed and the
 * installed test hooks. A test that changes one of these puts it back before it ends, since later
 * tests may run in the same process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug_sink.h"
#include "platform/dynload.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/secure.h"

namespace {

// Only a ".dll" ending, in either case, is replaced, and the directory part stays. A bare "dll"
// has no dot and "libcrypto.so.3" is a native name already, so both pass unchanged.
TEST(DynamicLoading, DllNamesMapToSharedObjects) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"LumoraControl.dll", "LumoraControl.so"},
               {"./LumoraTokenAPI.dll", "./LumoraTokenAPI.so"},
               {"SensorLink.DLL", "SensorLink.so"},
               {"libcrypto.so.3", "libcrypto.so.3"},
               {"dll", "dll"}};
  for (const auto& c : cases) EXPECT_EQ(plat::mapLibraryName(c.in), c.out) << c.in;
}

TEST(DynamicLoading, OpensLibraryByItsDllNameAndResolvesSymbols) {
  plat::Library lib(std::string(TEST_SIBLING_DIR) + "/TestSibling.dll");
  ASSERT_TRUE(lib.loaded()) << lib.error();
  auto answer = lib.function<int (*)()>("sibling_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib.symbol("no_such_symbol"), nullptr);
  EXPECT_FALSE(lib.error().empty());
}

TEST(DynamicLoading, MissingLibraryReportsError) {
  plat::Library lib("/nonexistent/Nothing.dll");
  EXPECT_FALSE(lib.loaded());
  // The message carries the mapped name, so the ending was replaced before the open was tried.
  EXPECT_NE(lib.error().find("Nothing.so"), std::string::npos);
}

TEST(DynamicLoading, ModuleDirectoryOfTheProgram) {
  // A static lies inside the program's own image, so its address identifies the module; a stack
  // address would belong to none.
  static int marker;
  std::string dir = plat::moduleDirectory(&marker);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink adds no terminating zero, so the string is built from the returned length.
  std::string self(exe, static_cast<size_t>(n));
  EXPECT_EQ(dir, self.substr(0, self.rfind('/')));
  EXPECT_EQ(plat::siblingPath(&marker, "X.dll"), dir + "/X.so");
}

TEST(Paths, ProfilePathsUseHomeAndSlashes) {
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(plat::profilePath("\\AppData\\LocalLow\\Corvik\\log"), "/home/tester/AppData/LocalLow/Corvik/log");
  EXPECT_EQ(plat::joinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(plat::joinPath("/a", "b"), "/a/b");
  setenv("HOME", oldHome.c_str(), 1);
}

TEST(Paths, ObjectNamesBecomePrivateFiles) {
  // The backslash becomes an underscore and the kind goes in front, so the whole object name ends
  // up as one file name, below a directory that carries the user id.
  std::string p = plat::objectPath("Local\\Corvik30_mutex", "mutex");
  EXPECT_NE(p.find("lumora-" + std::to_string(getuid())), std::string::npos);
  EXPECT_EQ(p.substr(p.rfind('/') + 1), "mutex.Local_Corvik30_mutex");
}

TEST(Paths, MakeDirectoriesCreatesParents) {
  char base[] = "/tmp/lumora_dirsXXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  std::string deep = std::string(base) + "/a/b/c";
  EXPECT_TRUE(plat::makeDirectories(deep));
  EXPECT_EQ(access(deep.c_str(), W_OK), 0);
  system(("rm -rf " + std::string(base)).c_str());
}

TEST(Clock, SpeedupShortensSleepsButNotClockTime) {
  plat::setClockSpeedup(1000);
  uint64_t t0 = plat::tickCount();
  auto real0 = std::chrono::steady_clock::now();
  // At 1000 times speed this takes about 5 ms of real time, while tickCount() still moves on by
  // the full 5000.
  plat::sleepMs(5000);
  auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - real0).count();
  uint64_t elapsed = plat::tickCount() - t0;
  plat::setClockSpeedup(1);
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(realMs, 1000);
}

TEST(Clock, TicksNeverGoBackWhenTheSpeedChanges) {
  plat::setClockSpeedup(50);
  // About 2 ms of real time pass here for 100 ticks. A count worked out afresh from real time at
  // speed 1 would fall back by some 98.
  plat::sleepMs(100);
  uint64_t before = plat::tickCount();
  plat::setClockSpeedup(1);
  EXPECT_GE(plat::tickCount(), before);
}

TEST(DebugSink, CaptureSeesOutputAndSilenceIsDefault) {
  std::vector<std::string> seen;
  plat::setDebugCaptureForTest([&](std::string_view t) { seen.emplace_back(t); });
  EXPECT_TRUE(plat::debugEnabled());
  plat::debugPrintf("(%s) start.", "C_Initialize");
  // The capture refers to the local vector, so it has to go before the test returns; the next
  // output then adds no second entry.
  plat::setDebugCaptureForTest({});
  plat::debugOutput("not seen");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "(C_Initialize) start.");
}

// Debug and trace files: new ones are private whatever the umask, old ones
// are appended to, and a symbolic link planted at the path is not followed.
TEST(DebugFiles, CreatedPrivateAppendedAndNeverThroughALink) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/platform-private-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path target = dir / "elsewhere.txt";
  std::ofstream(target) << "kept\n";
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  std::ofstream(dir / "old.txt") << "old\n";
  fs::create_symlink(target, dir / "planted.txt");
  struct Case {
    const char* name;
    bool readable;
    bool opens;
    const char* contents;  // of the file at the path afterwards
  } cases[] = {
      {"new.txt", false, true, "line\n"},
      {"new-readable.txt", true, true, "line\n"},
      {"old.txt", false, true, "old\nline\n"},
      {"planted.txt", false, false, "kept\n"},
      {"planted.txt", true, false, "kept\n"},
  };
  // With an empty umask no mode bits are masked off, so the owner-only permissions checked below
  // must come from openPrivateAppend itself, with or without the readable flag.
  const mode_t oldMask = umask(0);
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    errno = 0;
    FILE* f = plat::openPrivateAppend(path.c_str(), c.readable);
    EXPECT_EQ(f != nullptr, c.opens) << c.name;
    if (f != nullptr) {
      fputs("line\n", f);
      fclose(f);
    } else {
      EXPECT_EQ(errno, ELOOP) << c.name;
    }
    // Reading does follow the link, so for planted.txt this is the target's text, which must still
    // be its one original line.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, c.contents) << c.name;
  }
  umask(oldMask);
  for (const char* created : {"new.txt", "new-readable.txt"}) {
    EXPECT_EQ(fs::status(dir / created).permissions(), fs::perms::owner_read | fs::perms::owner_write) << created;
  }
  EXPECT_EQ(plat::openPrivateAppend(nullptr), nullptr);
  fs::remove_all(dir);
}

TEST(MessageBox, ScriptedHandlerAndHeadlessDefaults) {
  std::vector<plat::MessageBoxRequest> shown;
  // The handler's return value becomes messageBox's answer. It holds a reference to the local
  // vector, so the previous handler is put back before the headless cases.
  auto previous = plat::setMessageBoxHandler([&](const plat::MessageBoxRequest& r) {
    shown.push_back(r);
    return plat::IDCANCEL;
  });
  EXPECT_EQ(plat::messageBox("text", "caption", plat::MB_OKCANCEL), plat::IDCANCEL);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "caption");
  plat::setMessageBoxHandler(previous);
  EXPECT_EQ(plat::messageBox("headless", "", plat::MB_OK), plat::IDOK);
  EXPECT_EQ(plat::messageBox("headless", "", plat::MB_YESNO), plat::IDYES);
}

TEST(Random, KernelBytesAndInjectedSource) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(plat::randomBytes(a, sizeof a));
  ASSERT_TRUE(plat::randomBytes(b, sizeof b));
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  plat::setRandomSourceForTest([](void* out, size_t n) {
    memset(out, 0x11, n);
    return true;
  });
  ASSERT_TRUE(plat::randomBytes(a, 4));
  EXPECT_EQ(a[3], 0x11);
  // A failing source must show up as false at the caller, not as a buffer that merely looks
  // filled.
  plat::setRandomSourceForTest([](void*, size_t) { return false; });
  EXPECT_FALSE(plat::randomBytes(a, 4));
  plat::setRandomSourceForTest({});
  EXPECT_FALSE(plat::randomBytes(nullptr, 4));
}

TEST(Process, IdsAndLiveness) {
  EXPECT_EQ(plat::currentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_NE(plat::currentThreadId(), 0u);
  EXPECT_TRUE(plat::processAlive(plat::currentProcessId()));
  // Process id 0 needs its own answer: kill(0, 0) addresses the caller's own process group and
  // would succeed.
  EXPECT_FALSE(plat::processAlive(0));
}

TEST(Secure, WipingBufferAndZero) {
  unsigned char secret[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  plat::secureZero(secret, sizeof secret);
  for (unsigned char c : secret) EXPECT_EQ(c, 0);
  plat::SecureBytes pin = {'1', '2', '3', '4'};
  pin.push_back('5');
  EXPECT_EQ(pin.size(), 5u);
}

}  // namespace
