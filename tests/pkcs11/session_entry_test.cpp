// The session and login entry points through the module's function list, in
// a process of their own, over the built control and fingerprint login
// libraries and the emulated token, with the prompt scripted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "device/controller/ctrl_orvane_sensor.h"
#include "fplogin/prompt_texts.h"
#include "entry_steps.h"
#include "module_harness.h"
#include "platform/named_event.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"
#include "ui/helper_protocol.h"

namespace {

// The bits are 4 for the serial flag and 2 for read/write, so a session opened with kRW reports
// flags 6 in the state lines.
constexpr CK_FLAGS kRO = CKF_SERIAL_SESSION, kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

class SessionEntryPoints : public EntryOverEmulator {};

// Walks one process through the session states in a fixed order. Later steps depend on the handles
// and logins left by earlier ones, so moving or adding a step changes the expected text after it.
TEST_F(SessionEntryPoints, SessionsOpenCloseAndMoveThroughTheLoginStates) {
  const std::string pin = plat::settings().resetPin;
  // The scripted cancel makes the first valid open end with 89000001, the value toCkRv gives for
  // status 105.
  scriptPresses({{"press", "cancel", "1", "3", fplogin::text::kPutFinger}});
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    // Before C_Initialize both calls must answer 190, CKR_CRYPTOKI_NOT_INITIALIZED, and the failed
    // open leaves the handle at 0.
    s.open("open before C_Initialize", 1, kRO);
    s.state("before C_Initialize", 1);
    s.add("C_Initialize", f->C_Initialize(nullptr));
    CK_SLOT_ID slot = 0;
    // Goes in as the room in the output, one slot, and comes back as the number of slots.
    CK_ULONG count = 1;
    s.add("C_GetSlotList", f->C_GetSlotList(CK_TRUE, &slot, &count));
    s.add("open without a handle out", f->C_OpenSession(slot, kRO, nullptr, nullptr, nullptr));
    s.open("open slot 0", 0, kRO);
    s.open("open slot 9", 9, kRO);

    // A cancelled fingerprint step uses up no handle; the next open asks again.
    s.open("open, finger cancelled", slot, kRO);
    // The cancel script has to go and a finger has to be present before the next open, or that
    // open could not pass the fingerprint step.
    scriptPresses({});
    emu.ctl({"finger", "0", "aaa"});
    // Opened with flags 0 instead of kRO: the open succeeds without the serial flag, and the state
    // line shows flags 0, not 4.
    const CK_SESSION_HANDLE ro = s.open("open read-only", slot, 0);
    const CK_SESSION_HANDLE rw = s.open("open read/write", slot, kRW);
    s.state("ro", ro);
    s.state("rw", rw);

    // An SO login is refused with b7, CKR_SESSION_READ_ONLY_EXISTS, as long as the read-only
    // session is open. The same login succeeds further down, once ro is closed.
    s.add("SO login beside a read-only session", f->C_Login(rw, CKU_SO, p, pin.size()));
    unsigned char wrong[] = "00000000";
    s.add("wrong PIN", f->C_Login(ro, CKU_USER, wrong, 8));
    s.state("ro", ro);
    s.add("null PIN", f->C_Login(ro, CKU_USER, nullptr, 8));
    // Cut to 32 bits, this length would equal the real PIN length and the correct PIN would log
    // in. The expected a2, CKR_PIN_LEN_RANGE, shows that the full CK_ULONG is checked.
    s.add("PIN length past 32 bits", f->C_Login(ro, CKU_USER, p, (CK_ULONG{1} << 32) + pin.size()));
    // Login belongs to the token, not to one session: logging in through ro moves ro from state 0
    // to 1 and rw from 2 to 3. For the same reason the second login, through rw, gets 100, already
    // logged in.
    s.add("login", f->C_Login(ro, CKU_USER, p, pin.size()));
    s.state("ro", ro);
    s.state("rw", rw);
    s.add("login again", f->C_Login(rw, CKU_USER, p, pin.size()));
    // Logs out through the other session than the one that logged in, and both return to their
    // public states, 0 and 2.
    s.add("logout", f->C_Logout(rw));
    s.state("ro", ro);
    s.state("rw", rw);
    s.add("logout again", f->C_Logout(ro));

    // Neither 0 nor 31 was handed out by an open here, so both get b3, CKR_SESSION_HANDLE_INVALID,
    // the same answer as a handle closed twice.
    s.add("close 0", f->C_CloseSession(0));
    s.add("close 31", f->C_CloseSession(31));
    s.add("close ro", f->C_CloseSession(ro));
    s.add("close ro again", f->C_CloseSession(ro));
    s.state("closed ro", ro);
    s.add("SO login", f->C_Login(rw, CKU_SO, p, pin.size()));
    s.state("rw", rw);
    // The reverse of the earlier b7: while the SO is logged in, a read-only open gets b8 and no
    // handle. The read/write open after it succeeds and takes handle 1, which closing ro had
    // freed.
    s.open("open read-only beside SO", slot, kRO);
    const CK_SESSION_HANDLE second = s.open("open read/write beside SO", slot, kRW);
    s.state("second", second);
    // The SO logged in through rw, yet a logout through the second session ends that login: rw
    // falls from state 4 to 2.
    s.add("logout", f->C_Logout(second));
    s.state("rw", rw);
    s.add("info without output", f->C_GetSessionInfo(rw, nullptr));

    s.add("close all", f->C_CloseAllSessions(slot));
    s.state("rw", rw);
    s.state("second", second);
    // With no session left this still returns 0, whereas slot 0 is refused with 3,
    // CKR_SLOT_ID_INVALID.
    s.add("close all again", f->C_CloseAllSessions(slot));
    s.add("close all slot 0", f->C_CloseAllSessions(0));
    // The token stays connected: no second finger.
    const CK_SESSION_HANDLE again = s.open("open again", slot, kRW);
    s.add("C_Finalize", f->C_Finalize(nullptr));
    s.state("after C_Finalize", again);
    s.add("close after C_Finalize", f->C_CloseSession(again));
    s.add("login after C_Finalize", f->C_Login(again, CKU_USER, p, pin.size()));
    // Answers 54, CKR_FUNCTION_NOT_SUPPORTED, even after C_Finalize, where the calls above it
    // answer 190.
    s.add("C_InitPIN", f->C_InitPIN(again, p, pin.size()));
  });
  EXPECT_EQ(output,
            "open before C_Initialize 190 handle 0\n"
            "before C_Initialize info 190\n"
            "C_Initialize 0\n"
            "C_GetSlotList 0\n"
            "open without a handle out 7\n"
            "open slot 0 3 handle 0\n"
            "open slot 9 3 handle 0\n"
            "open, finger cancelled 89000001 handle 0\n"
            "open read-only 0 handle 1\n"
            "open read/write 0 handle 2\n"
            "ro state 0 flags 0 slot 1 error 0\n"
            "rw state 2 flags 6 slot 1 error 0\n"
            "SO login beside a read-only session b7\n"
            "wrong PIN a0\n"
            "ro state 0 flags 0 slot 1 error 0\n"
            "null PIN 7\n"
            "PIN length past 32 bits a2\n"
            "login 0\n"
            "ro state 1 flags 0 slot 1 error 0\n"
            "rw state 3 flags 6 slot 1 error 0\n"
            "login again 100\n"
            "logout 0\n"
            "ro state 0 flags 0 slot 1 error 0\n"
            "rw state 2 flags 6 slot 1 error 0\n"
            "logout again 101\n"
            "close 0 b3\n"
            "close 31 b3\n"
            "close ro 0\n"
            "close ro again b3\n"
            "closed ro info b3\n"
            "SO login 0\n"
            "rw state 4 flags 6 slot 1 error 0\n"
            "open read-only beside SO b8 handle 0\n"
            "open read/write beside SO 0 handle 1\n"
            "second state 2 flags 6 slot 1 error 0\n"
            "logout 0\n"
            "rw state 2 flags 6 slot 1 error 0\n"
            "info without output 7\n"
            "close all 0\n"
            "rw info b3\n"
            "second info b3\n"
            "close all again 0\n"
            "close all slot 0 3\n"
            "open again 0 handle 1\n"
            "C_Finalize 0\n"
            "after C_Finalize info 190\n"
            "close after C_Finalize 190\n"
            "login after C_Finalize 190\n"
            "C_InitPIN 54\n");
}

// The PIN change needs no login and is taken in a read-only session. The
// control library verifies the old PIN and then ends the change with 0xFA0
// (its PIN mode sends no new PIN), so the old PIN stays.
TEST_F(SessionEntryPoints, ThePinChangesThroughAReadOnlySession) {
  const std::string pin = plat::settings().resetPin;
  emu.ctl({"finger", "0", "aaa"});
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    // The lengths are passed separately, 6 and 5, so the terminating zero of each array is not
    // part of the PIN.
    unsigned char fresh[] = "654321", shortPin[] = "12345";
    s.add("C_Initialize", f->C_Initialize(nullptr));
    CK_SLOT_ID slot = 0;
    CK_ULONG count = 1;
    s.add("C_GetSlotList", f->C_GetSlotList(CK_TRUE, &slot, &count));
    const CK_SESSION_HANDLE h = s.open("open read-only", slot, kRO);
    s.add("5-character new PIN", f->C_SetPIN(h, p, pin.size(), shortPin, 5));
    s.add("null new PIN", f->C_SetPIN(h, p, pin.size(), nullptr, 6));
    // Only one session is open, so h + 1 names none and the call stops at b3.
    s.add("unknown session", f->C_SetPIN(h + 1, p, pin.size(), fresh, 6));
    s.add("wrong old PIN", f->C_SetPIN(h, fresh, 6, fresh, 6));
    s.add("change", f->C_SetPIN(h, p, pin.size(), fresh, 6));
    // The two logins prove which PIN the token holds after the failed change: the new one gets a0,
    // the old one 0.
    s.add("login with the new PIN", f->C_Login(h, CKU_USER, fresh, 6));
    s.add("login with the old PIN", f->C_Login(h, CKU_USER, p, pin.size()));
    s.add("close", f->C_CloseSession(h));
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "C_GetSlotList 0\n"
            "open read-only 0 handle 1\n"
            "5-character new PIN a2\n"
            "null new PIN 7\n"
            "unknown session b3\n"
            "wrong old PIN a0\n"
            "change 5\n"
            "login with the new PIN a0\n"
            "login with the old PIN 0\n"
            "close 0\n"
            "C_Finalize 0\n");
}

// The login events of a program outside the system, when they exist: a
// failed SO login signals "process_A2 event" and waits on "process_A1
// event"; a user login waits on "process_A2 event" before it takes the
// module mutex.
TEST_F(SessionEntryPoints, LoginsWaitOnAndSignalTheLoginEvents) {
  const std::string pin = plat::settings().resetPin;
  const std::string debug = emu.directory() + "/events.debug";
  // Has to be set before runSteps, which hands env to the process that loads the module. The log
  // is read back once that run is over.
  env["LUMORA_DEBUG"] = "file:" + debug;
  emu.ctl({"finger", "0", "aaa"});
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    // Both events must exist before the logins, and the two variables keep them open until the
    // steps end.
    auto a1 = plat::NamedEvent::create("process_A1 event", false);
    auto a2 = plat::NamedEvent::create("process_A2 event", false);
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    unsigned char wrong[] = "00000000";
    s.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SESSION_HANDLE h = s.open("open", 1, kRW);
    // The order of the two logins matters: this failure signals A2, so the wait in the user login
    // after it ends with WAIT_OBJECT_0 instead of a timeout.
    s.add("SO login, wrong PIN", f->C_Login(h, CKU_SO, wrong, 8));
    s.add("user login", f->C_Login(h, CKU_USER, p, pin.size()));
    s.add("C_Finalize", f->C_Finalize(nullptr));
    for (const char* name : {"process_A1 event", "process_A2 event"}) plat::NamedEvent::remove(name);
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "SO login, wrong PIN a0\n"
            "user login 0\n"
            "C_Finalize 0\n");
  std::ifstream in(debug);
  std::string events;
  for (std::string line; std::getline(in, line);) {
    for (const char* mark : {"(C_Login) Step", "(setEvent) SetEvent", "(waitEvent) WaitForSingleObject"}) {
      const size_t at = line.find(mark);
      // Keeps the text from the mark up to the next " (", dropping whatever precedes and follows
      // it. The search starts at at + 1 to get past the mark's own bracket. If no " (" follows,
      // the rest of the line is kept.
      if (at != std::string::npos) events += line.substr(at, line.find(" (", at + 1) - at) + "\n";
    }
  }
  EXPECT_EQ(events,
            "(C_Login) Step 4 sleep until Step5 End\n"
            "(setEvent) SetEvent\n"
            "(waitEvent) WaitForSingleObject WAIT_TIMEOUT\n"  // nobody signals A1
            "(C_Login) Step 5 Sleep\n"
            "(waitEvent) WaitForSingleObject WAIT_OBJECT_0\n");  // the SO failure signalled A2
}

// A close that the token refuses still frees its handle: the session is gone
// from its slot either way, and a handle left taken would name nothing.
TEST(SessionEntryClose, ACloseTheTokenRefusesFreesItsHandle) {
  ModuleHarness harness(FAKE_FULL_DIR);
  // The fake library is told to fail the close with status FC3, which toCkRv turns into
  // CKR_DEVICE_REMOVED, 32.
  const std::string output = runSteps(harness, {{"FAKE_TOKEN_LIST", "Lumora Token"}, {"FAKE_CLOSE_RESULT", "FC3"}},
                                      [](CK_FUNCTION_LIST* f, Steps& s) {
    s.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SESSION_HANDLE h = s.open("open", 1, kRW);
    s.add("close", f->C_CloseSession(h));
    s.state("closed", h);
    s.open("open again", 1, kRW);
    // Uses the old h on purpose: the new open was given handle 1 again, so the same number now
    // names the new session.
    s.state("reopened", h);
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "close 32\n"  // CKR_DEVICE_REMOVED
            "closed info b3\n"
            "open again 0 handle 1\n"
            "reopened state 2 flags 6 slot 1 error 0\n"
            "C_Finalize 0\n");
}

}  // namespace
