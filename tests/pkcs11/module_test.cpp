#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "module_harness.h"
#include "platform/file_mapping.h"
#include "platform/named_mutex.h"

namespace {

namespace fs = std::filesystem;

std::string text(const unsigned char* field, size_t length) {
  return std::string(reinterpret_cast<const char*>(field), length);
}

// PKCS#11 text fields have a fixed width and are filled with blanks: "ORVANEID" padded to 32 gets
// 24 spaces. The text must not be longer than the width, because the unsigned subtraction would
// wrap round to a huge count.
std::string padded(const std::string& s, size_t length) { return s + std::string(length - s.size(), ' '); }

// Everything under the child's log folder, concatenated.
std::string logText(const std::string& home) {
  std::string all;
  fs::path dir = fs::path(home) / "AppData/LocalLow/Corvik/log";
  // A child that logged nothing may have no folder, and the directory iterator would throw on a
  // missing one; the empty result makes the caller's search fail with a readable message instead.
  if (!fs::exists(dir)) return all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

TEST(ModuleAttach, MissingControlLibraryMakesTheModuleUnusable) {
  ModuleHarness harness("");
  // The verdict here is the C_GetFunctionList result, which the harness records itself. The list
  // handed to the body is null when that call fails, so the body must not touch it.
  ModuleRun run = harness.run({}, [](CK_FUNCTION_LIST*) { return std::string(); });
  EXPECT_EQ(run.getFunctionList, CKR_GENERAL_ERROR);
  EXPECT_NE(logText(run.home).find("LumoraControl.so"), std::string::npos) << logText(run.home);
}

TEST(ModuleAttach, ControlLibraryMissingANameIsRefused) {
  // This folder's library is refused over one name it lacks; the log has to say which name, so
  // that a mismatch between the two libraries can be traced.
  ModuleHarness harness(FAKE_MISSING_NAME_DIR);
  ModuleRun run = harness.run({}, [](CK_FUNCTION_LIST*) { return std::string(); });
  EXPECT_EQ(run.getFunctionList, CKR_GENERAL_ERROR);
  EXPECT_NE(logText(run.home).find("S_StorePrivateKey"), std::string::npos) << logText(run.home);
}

// The control library loaded but could not bind the fingerprint login: its
// readiness check says so, and the module is not usable.
TEST(ModuleAttach, ControlLibraryThatIsNotReadyIsRefused) {
  ModuleHarness harness(FAKE_FULL_DIR);
  ModuleRun run = harness.run({{"FAKE_NOT_READY", "LumoraTokenAuth.so not found"}},
                              [](CK_FUNCTION_LIST*) { return std::string(); });
  EXPECT_EQ(run.getFunctionList, CKR_GENERAL_ERROR);
  EXPECT_NE(logText(run.home).find("LumoraTokenAuth.so not found"), std::string::npos) << logText(run.home);
}

TEST(GeneralEntryPoints, InfoAndFunctionListBeforeInitialize) {
  ModuleHarness harness(FAKE_FULL_DIR);
  ModuleRun run = harness.run({}, [](CK_FUNCTION_LIST* f) {
    std::ostringstream out;
    CK_INFO info;
    // Return values are streamed as plain decimal numbers, and the expected text below streams the
    // CKR_ constants the same way, so both sides stay comparable without a table of names.
    out << f->C_GetInfo(&info) << ";";
    out << int(info.cryptokiVersion.major) << "." << int(info.cryptokiVersion.minor) << ";";
    out << text(info.manufacturerID, 32) << ";" << text(info.libraryDescription, 32) << ";";
    CK_ULONG count = 0;
    out << f->C_GetSlotList(CK_FALSE, nullptr, &count) << ";";
    out << f->C_Encrypt(0, nullptr, 0, nullptr, nullptr) << ";";
    out << f->C_Finalize(nullptr) << ";";
    out << f->C_Initialize(nullptr) << ";" << f->C_Initialize(nullptr) << ";";
    int marker = 0;
    // A non-null argument must be refused without finalizing anything. The C_GetSlotList that
    // follows proves it by still answering CKR_OK, and only then does the proper C_Finalize
    // succeed, once.
    out << f->C_Finalize(&marker) << ";";
    out << f->C_GetSlotList(CK_FALSE, nullptr, &count) << ";";
    out << f->C_Finalize(nullptr) << ";" << f->C_Finalize(nullptr);
    return out.str();
  });
  ASSERT_EQ(run.getFunctionList, CKR_OK) << run.output;
  std::ostringstream expected;
  expected << CKR_OK << ";2.2;" << padded("ORVANEID", 32) << ";" << padded("Lumora Token PKCS#11 Library", 32) << ";"
           << CKR_CRYPTOKI_NOT_INITIALIZED << ";" << CKR_FUNCTION_NOT_SUPPORTED << ";"
           << CKR_CRYPTOKI_NOT_INITIALIZED << ";" << CKR_OK << ";" << CKR_CRYPTOKI_ALREADY_INITIALIZED << ";"
           << CKR_ARGUMENTS_BAD << ";" << CKR_OK << ";" << CKR_OK << ";" << CKR_CRYPTOKI_NOT_INITIALIZED;
  EXPECT_EQ(run.output, expected.str());
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Callbacks that do nothing: initArgs needs non-null pointers to fill in from none to all four of
// the mutex fields, since the argument checks under test depend on how many are set.
CK_RV createMutex(void**) { return CKR_OK; }
CK_RV mutexOp(void*) { return CKR_OK; }

// Every general, slot and mechanism entry point, in one process, in this
// order: what it returns and the lines it writes itself (those that start
// with its name; the module mutex's lines are left out). An argument check
// that answers at once writes the start line only; a refusal of the object
// model adds the error line; only the first C_GetFunctionList (the
// harness's) has a done line.
TEST(GeneralEntryPoints, ReturnValuesAndTheirLines) {
  using Call = std::function<CK_RV(CK_FUNCTION_LIST*)>;
  struct Case {
    const char* what;
    Call call;
    CK_RV rv;
    std::vector<std::string> lines;
  };
  static CK_INFO info;
  static CK_SLOT_INFO slotInfo;
  static CK_TOKEN_INFO tokenInfo;
  static CK_MECHANISM_INFO mechanismInfo;
  static CK_MECHANISM_TYPE mechanisms[4];
  static CK_ULONG count;
  static CK_FUNCTION_LIST* list;
  static int marker;
  auto initArgs = [](int mutexFunctions, CK_FLAGS flags, void* reserved) {
    static CK_C_INITIALIZE_ARGS args;
    args = CK_C_INITIALIZE_ARGS{};
    if (mutexFunctions > 0) args.CreateMutex = createMutex;
    if (mutexFunctions > 1) args.DestroyMutex = mutexOp;
    if (mutexFunctions > 2) args.LockMutex = mutexOp;
    if (mutexFunctions > 3) args.UnlockMutex = mutexOp;
    args.flags = flags;
    args.pReserved = reserved;
    return &args;
  };
  auto initialize = [&](int fns, CK_FLAGS flags, void* reserved) -> Call {
    return [=](CK_FUNCTION_LIST* f) { return f->C_Initialize(initArgs(fns, flags, reserved)); };
  };
  const std::vector<std::string> initStart = {"(C_Initialize) start."};
  const std::vector<std::string> initEnd = {"(C_Initialize) start.", "(C_Initialize) end."};
  const std::vector<std::string> finalizeDone = {"(C_Finalize) start.", "(C_Finalize) done."};
  const Case cases[] = {
      {"C_GetFunctionList first (the harness's)", [](CK_FUNCTION_LIST*) { return CKR_OK; }, CKR_OK,
       {"(C_GetFunctionList) start.", "(C_GetFunctionList) done."}},
      {"C_GetFunctionList again", [](CK_FUNCTION_LIST* f) { return f->C_GetFunctionList(&list); }, CKR_OK,
       {"(C_GetFunctionList) start."}},
      {"C_GetFunctionList(NULL)", [](CK_FUNCTION_LIST* f) { return f->C_GetFunctionList(nullptr); },
       CKR_ARGUMENTS_BAD, {"(C_GetFunctionList) start."}},
      {"C_GetInfo(NULL)", [](CK_FUNCTION_LIST* f) { return f->C_GetInfo(nullptr); }, CKR_ARGUMENTS_BAD,
       {"(C_GetInfo) start."}},
      {"C_GetInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetInfo(&info); }, CKR_OK,
       {"(C_GetInfo) start.", "(C_GetInfo) done."}},
      {"C_GetSlotList before C_Initialize", [](CK_FUNCTION_LIST* f) { return f->C_GetSlotList(CK_FALSE, nullptr, &count); },
       CKR_CRYPTOKI_NOT_INITIALIZED, {"(C_GetSlotList) start.", "(C_GetSlotList) error rv : 190"}},
      {"C_GetMechanismList count NULL before C_Initialize",
       [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismList(1, mechanisms, nullptr); }, CKR_ARGUMENTS_BAD,
       {"(C_GetMechanismList) start."}},
      {"C_GetMechanismInfo info NULL before C_Initialize",
       [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismInfo(1, CKM_RSA_PKCS, nullptr); }, CKR_ARGUMENTS_BAD,
       {"(C_GetMechanismInfo) start."}},
      {"C_GetMechanismList before C_Initialize",
       [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismList(1, nullptr, &count); }, CKR_CRYPTOKI_NOT_INITIALIZED,
       {"(C_GetMechanismList) start.", "(C_GetMechanismList) error rv : 190"}},
      {"C_Finalize before C_Initialize", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); },
       CKR_CRYPTOKI_NOT_INITIALIZED, {"(C_Finalize) start.", "(C_Finalize) error rv : 190"}},
      {"C_Finalize(non-NULL) before C_Initialize", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(&marker); },
       CKR_ARGUMENTS_BAD, {"(C_Finalize) start."}},
      {"C_Initialize pReserved set", initialize(0, 0, &marker), CKR_ARGUMENTS_BAD, initStart},
      {"C_Initialize 1 mutex function", initialize(1, CKF_OS_LOCKING_OK, nullptr), CKR_ARGUMENTS_BAD, initStart},
      {"C_Initialize 3 mutex functions", initialize(3, 0, nullptr), CKR_ARGUMENTS_BAD, initStart},
      {"C_Initialize caller's mutexes only", initialize(4, 0, nullptr), CKR_CANT_LOCK, initStart},
      {"C_Initialize caller's mutexes only, no threads", initialize(4, CKF_LIBRARY_CANT_CREATE_OS_THREADS, nullptr),
       CKR_CANT_LOCK, initStart},
      {"C_GetSlotList after refused C_Initialize",
       [](CK_FUNCTION_LIST* f) { return f->C_GetSlotList(CK_FALSE, nullptr, &count); }, CKR_CRYPTOKI_NOT_INITIALIZED,
       {"(C_GetSlotList) start.", "(C_GetSlotList) error rv : 190"}},
      // What GnuTLS and p11-kit pass: the module's own threads are no
      // concern of the caller's.
      {"C_Initialize no threads, OS locking", initialize(0, CKF_OS_LOCKING_OK | CKF_LIBRARY_CANT_CREATE_OS_THREADS, nullptr),
       CKR_OK, initEnd},
      {"C_Finalize after no threads, OS locking", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); }, CKR_OK,
       finalizeDone},
      {"C_Initialize no threads", initialize(0, CKF_LIBRARY_CANT_CREATE_OS_THREADS, nullptr), CKR_OK, initEnd},
      {"C_Finalize after no threads", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); }, CKR_OK,
       finalizeDone},
      {"C_Initialize no threads, OS locking or the caller's",
       initialize(4, CKF_OS_LOCKING_OK | CKF_LIBRARY_CANT_CREATE_OS_THREADS, nullptr), CKR_OK, initEnd},
      {"C_Finalize after no threads, OS locking or the caller's",
       [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); }, CKR_OK, finalizeDone},
      {"C_Initialize OS locking or the caller's", initialize(4, CKF_OS_LOCKING_OK, nullptr), CKR_OK, initEnd},
      {"C_Finalize", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); }, CKR_OK, finalizeDone},
      {"C_Initialize OS locking", initialize(0, CKF_OS_LOCKING_OK, nullptr), CKR_OK, initEnd},
      {"C_Finalize again", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); }, CKR_OK, finalizeDone},
      {"C_Initialize(NULL)", [](CK_FUNCTION_LIST* f) { return f->C_Initialize(nullptr); }, CKR_OK, initEnd},
      {"C_Initialize twice", [](CK_FUNCTION_LIST* f) { return f->C_Initialize(nullptr); },
       CKR_CRYPTOKI_ALREADY_INITIALIZED, {"(C_Initialize) start.", "(C_Initialize) error rv : 191"}},
      {"C_Initialize bad arguments while initialised", initialize(0, 0, &marker), CKR_ARGUMENTS_BAD, initStart},
      {"C_GetSlotList", [](CK_FUNCTION_LIST* f) { return f->C_GetSlotList(CK_TRUE, nullptr, &count); }, CKR_OK,
       {"(C_GetSlotList) start.", "(C_GetSlotList) done."}},
      {"C_GetSlotList count NULL", [](CK_FUNCTION_LIST* f) { return f->C_GetSlotList(CK_TRUE, nullptr, nullptr); },
       CKR_ARGUMENTS_BAD, {"(C_GetSlotList) start.", "(C_GetSlotList) error rv : 7"}},
      {"C_GetSlotInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetSlotInfo(1, &slotInfo); }, CKR_OK,
       {"(C_GetSlotInfo) start.", "(C_GetSlotInfo) done."}},
      {"C_GetSlotInfo(NULL)", [](CK_FUNCTION_LIST* f) { return f->C_GetSlotInfo(1, nullptr); }, CKR_ARGUMENTS_BAD,
       {"(C_GetSlotInfo) start.", "(C_GetSlotInfo) error rv : 7"}},
      {"C_GetTokenInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetTokenInfo(1, &tokenInfo); }, CKR_OK,
       {"(C_GetTokenInfo) start.", "(C_GetTokenInfo) done."}},
      {"C_GetTokenInfo(NULL)", [](CK_FUNCTION_LIST* f) { return f->C_GetTokenInfo(1, nullptr); }, CKR_ARGUMENTS_BAD,
       {"(C_GetTokenInfo) start.", "(C_GetTokenInfo) error rv : 7"}},
      {"C_GetTokenInfo unknown slot", [](CK_FUNCTION_LIST* f) { return f->C_GetTokenInfo(9, &tokenInfo); },
       CKR_SLOT_ID_INVALID, {"(C_GetTokenInfo) start.", "(C_GetTokenInfo) error rv : 3"}},
      {"C_GetMechanismList count NULL", [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismList(1, mechanisms, nullptr); },
       CKR_ARGUMENTS_BAD, {"(C_GetMechanismList) start."}},
      {"C_GetMechanismList", [](CK_FUNCTION_LIST* f) {
         count = 4;
         return f->C_GetMechanismList(1, mechanisms, &count);
       },
       CKR_OK, {"(C_GetMechanismList) start.", "(C_GetMechanismList) done."}},
      {"C_GetMechanismList short", [](CK_FUNCTION_LIST* f) {
         count = 1;
         return f->C_GetMechanismList(1, mechanisms, &count);
       },
       CKR_BUFFER_TOO_SMALL, {"(C_GetMechanismList) start.", "(C_GetMechanismList) error rv : 150"}},
      {"C_GetMechanismInfo info NULL", [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismInfo(1, CKM_RSA_PKCS, nullptr); },
       CKR_ARGUMENTS_BAD, {"(C_GetMechanismInfo) start."}},
      {"C_GetMechanismInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismInfo(1, CKM_RSA_PKCS, &mechanismInfo); },
       CKR_OK, {"(C_GetMechanismInfo) start.", "(C_GetMechanismInfo) done."}},
      {"C_GetMechanismInfo unknown mechanism",
       [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismInfo(1, CKM_SHA256_RSA_PKCS, &mechanismInfo); },
       CKR_MECHANISM_INVALID, {"(C_GetMechanismInfo) start.", "(C_GetMechanismInfo) error rv : 70"}},
      {"C_Encrypt", [](CK_FUNCTION_LIST* f) { return f->C_Encrypt(0, nullptr, 0, nullptr, nullptr); },
       CKR_FUNCTION_NOT_SUPPORTED, {"(C_Encrypt) not supported."}},
      {"C_Finalize(non-NULL) while initialised", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(&marker); },
       CKR_ARGUMENTS_BAD, {"(C_Finalize) start."}},
      {"C_Finalize still initialised", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); }, CKR_OK,
       finalizeDone},
  };
  auto transcript = [](const char* what, CK_RV rv, const std::vector<std::string>& lines) {
    std::ostringstream out;
    out << what << " -> " << std::hex << rv << ":";
    for (const std::string& line : lines) out << " [" << line << "]";
    return out.str();
  };
  ModuleHarness harness(FAKE_FULL_DIR);
  const std::string debug = harness.folder() + "/entry-lines.txt";
  ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "T"}, {"LUMORA_DEBUG", "file:" + debug}}, [&](CK_FUNCTION_LIST* f) {
    std::string out;
    size_t seen = 0;
    for (const Case& c : cases) {
      CK_RV rv = c.call(f);
      const std::string all = fileText(debug);
      std::istringstream fresh(all.substr(seen));
      seen = all.size();
      std::vector<std::string> own;
      for (std::string line; std::getline(fresh, line);)
        if (line.rfind("(C_", 0) == 0) own.push_back(line);
      out += transcript(c.what, rv, own) + "\n";
    }
    return out;
  });
  std::istringstream got(run.output);
  for (const Case& c : cases) {
    std::string line;
    std::getline(got, line);
    EXPECT_EQ(line, transcript(c.what, c.rv, c.lines));
  }
}

// What the slots look like for a token list, as one line per slot:
// id|description|present|label|serial
std::string describeSlots(CK_FUNCTION_LIST* f) {
  std::ostringstream out;
  // A failed start is returned as text, so it shows up in the comparison as something other than a
  // slot line.
  if (f->C_Initialize(nullptr) != CKR_OK) return "init failed";
  CK_ULONG count = 0;
  // The first call, without a buffer, only asks for the count; the second fills a vector of
  // exactly that size.
  f->C_GetSlotList(CK_TRUE, nullptr, &count);
  std::vector<CK_SLOT_ID> ids(count);
  f->C_GetSlotList(CK_TRUE, ids.data(), &count);
  for (CK_SLOT_ID id : ids) {
    CK_SLOT_INFO si;
    f->C_GetSlotInfo(id, &si);
    std::string desc = text(si.slotDescription, 64);
    // If the field is all blanks, find_last_not_of gives npos, which wraps to 0 when 1 is added,
    // so the whole text is erased. The label below is trimmed by the same arithmetic.
    desc.erase(desc.find_last_not_of(' ') + 1);
    out << id << "|" << desc << "|" << ((si.flags & CKF_TOKEN_PRESENT) ? "present" : "empty") << "|";
    CK_TOKEN_INFO ti;
    CK_RV rv = f->C_GetTokenInfo(id, &ti);
    // The token fields are read only after success. An empty slot prints its return value instead,
    // as in "rv=e0", which is CKR_TOKEN_NOT_PRESENT.
    if (rv == CKR_OK) {
      std::string label = text(ti.label, 32);
      out << label.substr(0, label.find_last_not_of(' ') + 1) << "|" << text(ti.serialNumber, 16) << "|"
          << std::hex << ti.flags << std::dec;
    } else {
      out << "rv=" << std::hex << rv << std::dec;
    }
    out << "\n";
  }
  f->C_Finalize(nullptr);
  return out.str();
}

TEST(Slots, TokenListBecomesSlots) {
  struct Case {
    const char* tokens;
    const char* slots;
  } cases[] = {
      {"", "1|LumoraToken10 1|empty|rv=e0\n"},
      {"Lumora Paxel #1", "1|LumoraToken10 1|present|Lumora Token|0123456789ABCDEF|42c\n"},
      {"Zezevu Zovaruro Zirez,X", "2|LumoraToken10 2|present|Lumora Token|0123456789ABCDEF|42c\n"},
      {"Zezevu Zovaruro Zirez", "2|LumoraToken10 2|empty|rv=e0\n"},
      {"A,B",
       "1|LumoraToken10 1|present|Lumora Token|0123456789ABCDEF|42c\n"
       "2|LumoraToken10 2|present|Lumora Token|0123456789ABCDEF|42c\n"},
  };
  ModuleHarness harness(FAKE_FULL_DIR);
  for (const Case& c : cases) {
    ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", c.tokens}}, describeSlots);
    EXPECT_EQ(run.output, c.slots) << "token list: " << c.tokens;
  }
  // No device at all: the dummy slot, not a failed C_Initialize.
  ModuleRun none = harness.run({{"FAKE_NO_DEVICE", "1"}}, describeSlots);
  EXPECT_EQ(none.output, "1|LumoraToken10 1|empty|rv=e0\n");
  // A token plugged in between the two list calls: the second answer claims
  // more than the room the first one asked for, and only that room is read.
  ModuleRun grown = harness.run({{"FAKE_TOKEN_LIST", "A"}, {"FAKE_TOKEN_LIST_LATER", "A,B"}}, describeSlots);
  // In numbers: the first call reports 2 bytes for "A" and its NUL. The second has "A,B" to give,
  // copies 2 bytes into that room but reports 4. Trusting the 4 would mean reading past the
  // buffer, so one slot is the right answer.
  EXPECT_EQ(grown.output, "1|LumoraToken10 1|present|Lumora Token|0123456789ABCDEF|42c\n");
}

TEST(Slots, PinTriesBecomeTokenFlags) {
  // Three or more tries left give 0x42C. Below that, bit 0x8 (CKF_USER_PIN_INITIALIZED) goes and a
  // warning bit comes: 0x20000 (CKF_USER_PIN_FINAL_TRY) for one or two tries, 0x40000
  // (CKF_USER_PIN_LOCKED) for none. With two tries that is 0x42C - 0x8 + 0x20000 = 0x20424.
  struct Case {
    const char* tries;
    CK_FLAGS flags;
  } cases[] = {{"0", 0x40424}, {"1", 0x20424}, {"2", 0x20424}, {"3", 0x42C}, {"5", 0x42C}};
  ModuleHarness harness(FAKE_FULL_DIR);
  for (const Case& c : cases) {
    ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "T"}, {"FAKE_PIN_TRIES", c.tries}}, [](CK_FUNCTION_LIST* f) {
      f->C_Initialize(nullptr);
      CK_TOKEN_INFO ti;
      CK_RV rv = f->C_GetTokenInfo(1, &ti);
      f->C_Finalize(nullptr);
      // The flags are joined in decimal, matching std::to_string on the expected side, and the
      // leading "0:" requires that C_GetTokenInfo succeeded even with no tries left.
      return std::to_string(rv) + ":" + std::to_string(ti.flags);
    });
    EXPECT_EQ(run.output, "0:" + std::to_string(c.flags)) << "tries " << c.tries;
  }
}

TEST(Slots, TokenInfoOpensWithoutFingerprintAndFinalizeReleasesTokens) {
  ModuleHarness harness(FAKE_FULL_DIR);
  std::string calls = harness.folder() + "/calls.log";
  ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "A,B"}, {"FAKE_CALL_LOG", calls}}, [](CK_FUNCTION_LIST* f) {
    f->C_Initialize(nullptr);
    CK_TOKEN_INFO ti;
    // Slot 2 is token 1 for the control library, which counts from 0. Only this token is opened
    // and closed, yet C_Finalize has to release both. In the log, the session argument -2147483647
    // is 0x80000001 as a signed 32-bit number: bit 31 plus token 1. The two S_GetTokenList lines
    // are the size query and the fetch.
    f->C_GetTokenInfo(2, &ti);
    f->C_Finalize(nullptr);
    return std::string();
  });
  std::ifstream in(calls);
  std::stringstream s;
  s << in.rdbuf();
  // Token 1's session carries bit 31: no fingerprint prompt.
  EXPECT_EQ(s.str(),
            "S_GetTokenList 0\nS_GetTokenList 0\nS_OpenSession -2147483647\nS_GetTokenInfo 1\n"
            "S_CloseSession 1\nS_Finalize 0\nS_Finalize 1\n");
}

// One thread makes and drops the slot list while another reads it: every
// answer is a whole one (the sanitizer build sees any read of a freed slot).
TEST(Slots, ThreadsSeeTheSlotListWholeOrNotAtAll) {
  ModuleHarness harness(FAKE_FULL_DIR);
  ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "A,B"}}, [](CK_FUNCTION_LIST* f) {
    std::atomic<bool> stop{false};
    // Written only by the reader thread and returned only after the join, so it needs no lock. It
    // keeps the last answer that was neither complete nor a plain refusal.
    std::string odd;
    std::thread reader([&] {
      while (!stop) {
        CK_SLOT_ID ids[4];
        // Set again on each pass, because the call overwrites the room with the number of slots.
        CK_ULONG count = 4;
        CK_RV rv = f->C_GetSlotList(CK_FALSE, ids, &count);
        // Between a C_Finalize and the next C_Initialize this is the correct answer, not a torn
        // one.
        if (rv == CKR_CRYPTOKI_NOT_INITIALIZED) continue;
        CK_TOKEN_INFO ti;
        // The second id is used only when two were returned. A C_Finalize may still slip in
        // between the two calls, which is why the check below also accepts
        // CKR_CRYPTOKI_NOT_INITIALIZED from C_GetTokenInfo.
        CK_RV info = count == 2 ? f->C_GetTokenInfo(ids[1], &ti) : CKR_GENERAL_ERROR;
        if (rv != CKR_OK || count != 2 || (info != CKR_OK && info != CKR_CRYPTOKI_NOT_INITIALIZED))
          odd = "rv " + std::to_string(rv) + " count " + std::to_string(count) + " info " + std::to_string(info);
      }
    });
    for (int i = 0; i < 6; ++i) {
      f->C_Initialize(nullptr);
      f->C_Finalize(nullptr);
    }
    // The flag has to be set before the join or the reader would loop for good, and the thread
    // must be joined before the function returns, since destroying a joinable std::thread ends the
    // process.
    stop = true;
    reader.join();
    return odd;
  });
  // An empty output also rules out a crash, because the harness puts a "child died" text there
  // when no report arrives.
  EXPECT_EQ(run.output, "");
}

// Start and end lines go to the debugger output, never to the host
// program's standard output.
TEST(ModuleLog, EntryLinesGoToTheDebuggerOutputOnly) {
  ModuleHarness harness(FAKE_FULL_DIR);
  const std::string debug = harness.folder() + "/debug.txt", out = harness.folder() + "/stdout.txt";
  ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "T"}, {"LUMORA_DEBUG", "file:" + debug}}, [&](CK_FUNCTION_LIST* f) {
    // Text already waiting in the stdio buffer belongs to the old standard output; without this
    // flush it would land in the file and make its size wrong.
    fflush(stdout);
    int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Swapping the descriptor catches direct writes to standard output as well as those made
    // through stdio.
    dup2(file, STDOUT_FILENO);
    CK_INFO info;
    f->C_GetInfo(&info);
    f->C_Initialize(nullptr);
    f->C_Finalize(nullptr);
    // The harness ends this child with _exit, which flushes no stdio buffers. Without this line,
    // text the module had printed would be lost and the test would pass wrongly.
    fflush(stdout);
    return std::string();
  });
  std::ifstream in(debug);
  std::stringstream lines;
  lines << in.rdbuf();
  EXPECT_NE(lines.str().find("(C_GetInfo) start."), std::string::npos) << lines.str();
  EXPECT_NE(lines.str().find("(C_Initialize) end."), std::string::npos) << lines.str();
  EXPECT_EQ(fs::file_size(out), 0u);
}

// The module's unload step logs too. With the debug file sink its lines still
// reach the file, nothing touches the file once it is closed (the sanitizer
// build reports any such access as the child's failure), and a host thread
// that keeps calling in while the process exits does no harm. The file is
// private to its owner. A dlclose from the loading thread unmaps the module
// and leaves nothing allocated (the sanitizer build's leak check fails the
// child otherwise); loading it again and again works, runs the whole unload
// each time, and the heap does not grow from one cycle to the next.
TEST(ModuleLog, UnloadLinesReachTheDebugFileAndNothingWritesAfterItCloses) {
  struct Case {
    const char* name;
    ChildEnd end;
    bool threadKeepsCalling;
    int cycles;
  } cases[] = {
      {"dlclose", ChildEnd::Unload, false, 1},
      {"three loads and dlcloses", ChildEnd::Unload, false, 3},
      {"exit with the module loaded", ChildEnd::Exit, false, 1},
      {"exit while a thread calls in", ChildEnd::Exit, true, 1},
  };
  ModuleHarness harness(FAKE_FULL_DIR);
  int n = 0;
  for (const Case& c : cases) {
    // Each case has a file of its own, so the checks on the last lines and on the number of
    // unloads are not mixed up with an earlier case.
    const std::string debug = harness.folder() + "/unload" + std::to_string(++n) + ".txt";
    ModuleRun run = harness.run(
        {{"FAKE_TOKEN_LIST", "T"}, {"LUMORA_DEBUG", "file:" + debug}},
        [&](CK_FUNCTION_LIST* f) {
          CK_INFO info;
          // With several cycles the body runs once for each load, so every freshly loaded copy
          // goes through initialize, use and finalize before it is unloaded.
          f->C_Initialize(nullptr);
          f->C_GetInfo(&info);
          f->C_Finalize(nullptr);
          // Still served between C_Finalize and the unload.
          if (f->C_GetInfo(&info) != CKR_OK) return std::string("C_GetInfo after C_Finalize failed");
          if (c.threadKeepsCalling) {
            // Set after the thread's first C_GetInfo has returned. Waiting for it makes sure that
            // the thread is really calling into the module when the process starts to exit.
            static std::atomic<bool> running{false};  // the thread outlives this frame
            std::thread([f] {
              CK_INFO mine;
              for (;;) {
                f->C_GetInfo(&mine);
                running = true;
              }
            }).detach();
            while (!running) std::this_thread::yield();
          }
          return std::string("used");
        },
        c.end, c.cycles);
    // The harness joins the bodies' texts with newlines, so three cycles give "used\nused\nused".
    // A module that stayed mapped would add a line of its own and break the match.
    std::string used = "used";
    for (int i = 1; i < c.cycles; ++i) used += "\nused";
    EXPECT_EQ(run.output, used) << c.name;
    // Exit code 0 is part of the check: the report is sent before the process exits, so a crash in
    // the last steps shows only in the wait status.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << c.name << ": status " << run.status;
    const std::string lines = fileText(debug);
    EXPECT_NE(lines.find("(C_Finalize) done.\n"), std::string::npos) << c.name << "\n" << lines;
    const std::string last = "DllMain FreeLibrary success\nclearSharedMemory success.\n";
    // The calling thread may still add its own C_GetInfo lines after the unload lines, so here
    // they only have to be present. In the other cases they must be the very end of the file.
    if (c.threadKeepsCalling) {
      EXPECT_NE(lines.find("clearSharedMemory success.\n"), std::string::npos) << c.name << "\n" << lines;
    } else {
      ASSERT_GE(lines.size(), last.size()) << c.name;
      EXPECT_EQ(lines.substr(lines.size() - last.size()), last) << c.name << "\n" << lines;
    }
    EXPECT_EQ(fs::status(debug).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << c.name;
    // The remaining checks count dlcloses and heap figures, which the harness produces only for
    // ChildEnd::Unload.
    if (c.end != ChildEnd::Unload) continue;
    size_t unloads = 0;
    for (size_t at = lines.find(last); at != std::string::npos; at = lines.find(last, at + 1)) ++unloads;
    EXPECT_EQ(unloads, size_t(c.cycles)) << c.name << "\n" << lines;
    // Fatal on purpose, since front() and back() below need at least one figure. With a single
    // cycle they are the same element, so the growth limit only has meaning for the case with
    // three cycles.
    ASSERT_EQ(run.heapAfterUnload.size(), size_t(c.cycles)) << c.name;
    // One cycle used to leave about 25 KB behind; what may remain is the C
    // library's own bookkeeping.
    EXPECT_LT(run.heapAfterUnload.back(), run.heapAfterUnload.front() + 2048) << c.name;
  }
}

TEST(Mechanisms, ListAndInfo) {
  ModuleHarness harness(FAKE_FULL_DIR);
  ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "T"}}, [](CK_FUNCTION_LIST* f) {
    std::ostringstream out;
    f->C_Initialize(nullptr);
    // There is more room than needed, so the returned count shows how many mechanisms exist. The
    // expected "0:2:1,0" reads as CKR_OK, two entries, then CKM_RSA_PKCS (1) and
    // CKM_RSA_PKCS_KEY_PAIR_GEN (0), in that order.
    CK_MECHANISM_TYPE list[5];
    CK_ULONG count = 5;
    out << f->C_GetMechanismList(1, list, &count) << ":" << count << ":" << list[0] << "," << list[1] << ";";
    // With too little room the call must fail and still set the count to 2, so that a caller can
    // learn the size it needs and try again.
    count = 1;
    out << f->C_GetMechanismList(1, list, &count) << ":" << count << ";";
    out << f->C_GetMechanismList(1, list, nullptr) << ";";
    CK_MECHANISM_INFO mi;
    out << f->C_GetMechanismInfo(1, CKM_RSA_PKCS, &mi) << ":" << mi.ulMinKeySize << "-" << mi.ulMaxKeySize << ":"
        << mi.flags << ";";
    out << f->C_GetMechanismInfo(1, CKM_RSA_PKCS_KEY_PAIR_GEN, &mi) << ":" << mi.flags << ";";
    // The last two queries fail for different reasons: first a mechanism the slot does not offer,
    // then a slot that does not exist.
    out << f->C_GetMechanismInfo(1, CKM_SHA256_RSA_PKCS, &mi) << ";";
    out << f->C_GetMechanismInfo(9, CKM_RSA_PKCS, &mi);
    f->C_Finalize(nullptr);
    return out.str();
  });
  std::ostringstream expected;
  expected << "0:2:1,0;" << CKR_BUFFER_TOO_SMALL << ":2;" << CKR_ARGUMENTS_BAD << ";0:1024-2048:"
           << (CKF_HW | CKF_SIGN | CKF_DECRYPT) << ";0:" << (CKF_HW | CKF_GENERATE_KEY_PAIR) << ";"
           << CKR_MECHANISM_INVALID << ";" << CKR_SLOT_ID_INVALID;
  EXPECT_EQ(run.output, expected.str());
}

// A second module instance attaching later keeps what the first left in the
// shared mapping: only the first attacher starts from zeroed memory.
TEST(SharedState, LaterAttacherKeepsTheMapping) {
  ModuleHarness harness(FAKE_FULL_DIR);
  // The copy matters: dlopen on the same file would only return the instance already loaded, while
  // a file of its own brings in a second one with separate globals.
  fs::copy(harness.folder() + "/module", harness.folder() + "/module2");
  const std::string second = harness.folder() + "/module2/LumoraToken.so";
  ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "T"}}, [&](CK_FUNCTION_LIST*) {
    auto view = plat::FileMapping::open("LumoraToken10", 5242816);
    // Being the first to open the mapping would mean that the module does not have it open under
    // this name and size, and the rest of the test would prove nothing.
    if (!view || view->first()) return std::string("mapping not shared with the module");
    // These bytes play the part of data left by the first instance. If loading the second one
    // zeroed the memory again, the seven bytes read back below would no longer spell "objects".
    memcpy(view->data(), "objects", 7);
    void* again = dlopen(second.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (again == nullptr) return std::string("second load failed");
    return std::string(static_cast<char*>(view->data()), 7);
  });
  EXPECT_EQ(run.output, "objects");
}

// C_Initialize takes the module mutex: another process holding it makes the
// call wait for the release.
TEST(SharedState, StateChangingEntryPointsWaitForTheModuleMutex) {
  ModuleHarness harness(FAKE_FULL_DIR);
  ModuleRun run = harness.run({{"FAKE_TOKEN_LIST", "T"}}, [](CK_FUNCTION_LIST* f) {
    // Two pipes put the processes in step: over held the holder reports that it has the mutex, and
    // over done this process tells it to let go.
    int held[2], done[2];
    if (pipe(held) != 0 || pipe(done) != 0) return std::string("pipe");
    // Forked before the caller thread is started, so the holder begins as a copy of a process in
    // which this body has no second thread running.
    pid_t holder = fork();
    if (holder == 0) {
      auto mutex = plat::NamedMutex::open("Local\\Corvik30_mutex");
      mutex->lock();
      char c = 1;
      ssize_t ignored = write(held[1], &c, 1);
      char d;
      ignored = read(done[0], &d, 1);  // hold until the parent says
      (void)ignored;
      mutex->unlock();
      // Leaves without exit handlers, as this process is a fork that still has the module loaded
      // and must not run its unload step.
      _exit(0);
    }
    char c;
    // Blocks until the lock is taken; otherwise C_Initialize could get there first and would have
    // nothing to wait for.
    if (read(held[0], &c, 1) != 1) return std::string("holder failed");
    std::atomic<bool> finished{false};
    std::thread caller([&] {
      f->C_Initialize(nullptr);
      finished = true;
    });
    // Gives a C_Initialize that ignores the mutex ample time to return. The flag is then sampled
    // before the holder is released, so a value of true can only mean that the call did not wait.
    usleep(300 * 1000);
    bool finishedWhileHeld = finished;
    ssize_t ignored = write(done[1], &c, 1);
    (void)ignored;
    // After the join the call has returned, so the flag is settled and C_Finalize cannot overlap
    // with it. The result "waited;finished" needs both halves: blocked while the mutex was held,
    // and completed once it was free.
    caller.join();
    waitpid(holder, nullptr, 0);
    f->C_Finalize(nullptr);
    return std::string(finishedWhileHeld ? "did not wait" : "waited") + (finished ? ";finished" : "");
  });
  EXPECT_EQ(run.output, "waited;finished");
}

}  // namespace
