// LumoraTokenAPI.so as applications load it, against the emulated token:
// each scenario runs in probe processes (tokenapi-probe), which see one
// another through the shared state.
#include "platform/named_mutex.h"
#include "tests/userapi/tokenapi_fixture.h"
#include "userapi/shared_state.h"

namespace {

using namespace tokenapi_test;

// All steps run in one probe process, so each answer depends on the steps before it; a[i] answers
// step i.
TEST_F(TokenApiLibrary, OpenAndCloseResultCodes) {
  const auto a = run({"close", "open", "close:98", "logout", "pin:12345678", "close", "close", "state",
                      "open:null", "state"});
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[0], "close 100") << "closed before any open";
  EXPECT_EQ(a[1], "open 0 99");
  EXPECT_EQ(a[2], "close 4000") << "another handle";
  EXPECT_EQ(a[3], "logout 105") << "no fingerprint yet";
  EXPECT_EQ(a[4], "pin 105");
  EXPECT_EQ(a[5], "close 0");
  EXPECT_EQ(a[6], "close 100") << "closed again";
  const State s = stateOf(a[7]);
  EXPECT_EQ(s.openHandle(), -1);
  EXPECT_EQ(s.currentUser(), -1);
  EXPECT_EQ(s.pinLogin(), 0);
  // These 16 bytes are the PIN cache. They have to be zero once the library is closed.
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + 96, s.bytes.begin() + 112), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(a[8], "open 4000") << "no room for the handle";
  EXPECT_EQ(stateOf(a[9]).openHandle(), -1);
  EXPECT_NE(emu_->traceText().find("card apdu > FE660001025256"), std::string::npos) << emu_->traceText();
}

// Byte 92 and the handle change with the open, while the current user keeps its value.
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
  // The whole directory area, status bytes included, reads '0' after an open. A directory that was
  // read but has no present business entry gets 'X' in its status bytes instead, so the two
  // conditions stay distinguishable.
  for (size_t i = 0; i < 76; ++i) EXPECT_EQ(after.bytes[i], '0') << i;
  EXPECT_EQ(after.openHandle(), 99);
  EXPECT_EQ(after.bytes[92], 1);
  EXPECT_EQ(after.currentUser(), -1);
}

TEST_F(TokenApiLibrary, NoDeviceIs102AndStaysClosed) {
  emu_->ctl({"unplug", "0"});
  // The probe may start only when the unplugging has taken effect; otherwise its open could still
  // find the device.
  ASSERT_TRUE(emu_->waitForPlugState(0, false));
  const auto a = run({"open", "state"});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].substr(0, 8), "open 102");
  EXPECT_EQ(stateOf(a[1]).openHandle(), -1);
}

TEST_F(TokenApiLibrary, AMissingDeviceLibraryIsTriedAgainAtEachOpen) {
  const std::string lib = libraryCopy("alone", nullptr);
  // The lib: step gives no answer of its own, so five steps yield four answers and a[2] belongs to
  // link-sensorlink. All opens happen in the same process, which is what makes a remembered
  // failure visible.
  const auto a = run({"lib:" + lib, "open", "open", "link-sensorlink", "open"});
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].substr(0, 9), "open 4001");
  EXPECT_EQ(a[1].substr(0, 9), "open 4001") << "the failed load is not remembered";
  EXPECT_EQ(a[3], "open 0 99") << "found once it is there";
}

TEST_F(TokenApiLibrary, ADeviceLibraryWithoutItsFingerprintEntriesIsRefused) {
  const std::string lib = libraryCopy("stub", STUB_SENSORLINK);
  // A Probe is used directly because the exit status matters: a jump through a null entry would
  // end the process abnormally. The login and close after the refused open must answer 100, as for
  // a library never opened.
  Probe probe({"lib:" + lib, "open", "login", "close"});
  const auto a = probe.answers();
  EXPECT_EQ(probe.exitStatus(), 0) << "no call through a missing entry";
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].substr(0, 9), "open 4001");
  EXPECT_EQ(a[1], "login 100");
  EXPECT_EQ(a[2], "close 100");
}

// What bioOpenin says of the device controller library it binds goes to the
// debugger output; the application's stdout carries only its own lines.
TEST_F(TokenApiLibrary, BindingLinesGoToTheDebuggerOutputNotToStdout) {
  const std::string sensorLink = std::string(getenv("LUMORA_OUT")) + "/SensorLink.so";
  const struct {
    const char* name;
    const char* sensorLink;
    const char* opened;
    std::vector<std::string> said;
  } cases[] = {
      {"complete", sensorLink.c_str(), "open 0 99", {"LoadLibrary Success\n"}},
      {"partial",
       STUB_SENSORLINK,
       "open 4001",
       {"LoadLibrary Success\n", "GetProcAddress fail 0, 0, 0, 1, 1, 1, 0\n",
        "GetProcAddress fail 1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lib = libraryCopy(c.name, c.sensorLink);
    const std::string debugFile = emu_->directory() + "/" + c.name + ".debug";
    setenv("LUMORA_DEBUG", ("file:" + debugFile).c_str(), 1);
    Probe probe({"lib:" + lib, "open", "close"});
    const auto answers = probe.answers();
    unsetenv("LUMORA_DEBUG");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].substr(0, std::string(c.opened).size()), c.opened);
    EXPECT_EQ(probe.otherLines(), std::vector<std::string>{});
    std::ifstream in(debugFile);
    const std::string debug((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    for (const std::string& line : c.said) {
      at = debug.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in\n" << debug;
    }
  }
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
  // The two parts change places on the way into the shared block: the business entry, first in the
  // plaintext, goes to 60, and the persons from 16 on go to 0.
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
  // One unknown finger for each of the three attempts, so the login ends by mismatch (133) and not
  // by its time limit (132).
  emu_->ctl({"finger", "0", "unknown", "unknown", "unknown"});
  const auto a = run({"open", "login", "state"});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], "login 133");
  const State s = stateOf(a[2]);
  EXPECT_EQ(s.currentUser(), -1);
  // The open left '0' here. A directory read would have replaced it with the business status.
  EXPECT_EQ(s.bytes[60], '0') << "no directory read without a match";
}

// Three logins on one device: one cancelled, one timed out, one successful. The last proves that
// neither earlier end left a verification running.
TEST_F(TokenApiLibrary, CancelAndTimeOut) {
  loadDirectory();
  ASSERT_NO_FATAL_FAILURE(enrolFirstFinger());
  setScript({"press\tcancel\t1\t3\t지문을 인증해 주세요"});
  auto a = run({"open", "login", "state"});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], "login 5");
  EXPECT_NE(record().find("moment\t3012\t지문인증 취소!!"), std::string::npos) << record();
  EXPECT_EQ(stateOf(a[2]).currentUser(), -1);

  // With no scripted press and no finger presented, only the time limit can end this login.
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
  // Two marker files order the processes: A creates the first once it is logged in, which ends C's
  // race, and A closes only when the second exists.
  const std::string held = emu_->directory() + "/a-logged-in", release = emu_->directory() + "/a-may-go";
  Probe a({"open", "login", "state", "signal:" + held, "wait:" + release, "close"});
  // Locals are destroyed in reverse order, so this one goes before a. If an assertion leaves the
  // test early, the release file still appears and A does not wait for it in vain.
  FileOnExit letGo{release};  // before a's end is awaited
  ASSERT_EQ(a.waitFor("open"), "open 0 99");
  Probe c({"lib:" + libraryCopy("racer", STUB_SENSORLINK_COMPLETE), "race:" + held, "state"});
  ASSERT_EQ(a.waitFor("login"), "login 0");
  ASSERT_EQ(a.waitFor("signal"), "signal");
  const auto fromC = c.answers();
  ASSERT_EQ(fromC.size(), 2u);
  // The answer reads "race", rounds, unexpected results. If the line stops after the rounds,
  // unexpected keeps its -1 and the check below fails.
  std::istringstream race(fromC[0]);
  std::string word;
  int rounds = 0, unexpected = -1;
  race >> word >> rounds >> unexpected;
  // A race of no rounds would also report nothing unexpected, so at least one is required.
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(unexpected, 0) << fromC[0];
  EXPECT_EQ(stateOf(fromC[1]).currentUser(), 1) << "C sees A's login too";

  // B's open must leave the current user alone; it would log A out if it reset the shared block as
  // a close does.
  const auto b = run({"open", "state"});
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], "open 0 99");
  const State seen = stateOf(b[1]);
  EXPECT_EQ(seen.currentUser(), 1) << "B sees A's login";
  EXPECT_EQ(seen.openHandle(), 99);
  // Has to come before a.answers(), because A is still waiting for this file and would not reach
  // its close.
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
  // Held through a pointer so that the lock can be given up in the middle of the test while the
  // mutex object stays open.
  auto lock = std::make_unique<plat::NamedMutexLock>(mutex.get());
  // Without ownership the probe would not be held up, and the wait below would prove nothing.
  ASSERT_TRUE(lock->owns());
  Probe probe({"open", "state"});
  // An empty string means that no answer came within the 1.5 seconds. The second wait then shows
  // that the same open was only delayed, not failed.
  EXPECT_EQ(probe.waitFor("open", std::chrono::milliseconds(1500)), "") << "opened while the lock was held";
  lock.reset();
  EXPECT_EQ(probe.waitFor("open"), "open 0 99");
  EXPECT_EQ(stateOf(probe.waitFor("state")).openHandle(), 99);
}

}  // namespace
