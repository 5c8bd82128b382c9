// The sensor controller of the device controller library against the token
// emulator, one scenario per row: each row presents fingers, drives the
// controller and checks what it reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/controller/ctrl_hid.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "platform/clock.h"
#include "tests/device_controller/sensorlink_flow.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"
#include "tests/support/output_watch.h"

namespace {

using lumora::test::EmulatorFixture;

// Runs a table of scenarios through one parameterised test. For each row a fresh emulator and a
// fresh controller are built, device 0 is opened with the token applet, and both go to the row's
// function as a Bench. The Bench queues fingers in the emulator, starts a worker run and polls it
// to its end, so a row reads as a list of steps with expected outcomes. Rows depend on the order
// of their own steps but not on each other. A separate test at the end covers a controller whose
// device never opened.
constexpr unsigned kClockSpeedup = 50;
constexpr uint64_t kWorkerTimeoutMs = 120000;
const uint8_t kTokenAid[] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};

struct Bench {
  EmulatorFixture& emu;
  CCtrlOrvaneSensor& ctrl;

  // Turns {"bbb", "aaa"} into the emulator command finger 0 bbb aaa. The rows count on one entry
  // being used up by each completed run, in the order given.
  void fingers(std::vector<std::string> fingers) const {
    fingers.insert(fingers.begin(), {"finger", "0"});
    emu.ctl(fingers);
  }
  WorkerOutcome enrol() const {
    const int started = ctrl.FP_Enroll();
    // A refused start is returned at once with slot -1, which differs from the 0xFF a started but
    // failed run reports. Polling here would wait for a worker that does not exist.
    if (started != 0) return {started, -1};
    return pollWorker([&](uint8_t* finger) { return ctrl.FP_EnrollResult(finger); }, workerEnded(),
                      kWorkerTimeoutMs);
  }
  WorkerOutcome identify() const {
    const int started = ctrl.FP_Certify();
    if (started != 0) return {started, -1};
    return pollWorker(
        [&](uint8_t* finger) {
          // FP_CertifyResult needs somewhere to write the mode; it is dropped here, and the rows
          // that care about it poll for themselves.
          uint8_t mode = 0;
          return ctrl.FP_CertifyResult(finger, &mode);
        },
        workerEnded(), kWorkerTimeoutMs);
  }
  // The returned function holds a pointer to this Bench, so it must not outlive it. Both uses hand
  // it straight to pollWorker within a member call.
  std::function<bool()> workerEnded() const {
    return [this] { return ctrl.m_bBusy.load() == 0; };
  }
  // Waits until the device reports a capture in progress.
  void waitForCapture() const {
    // This records a failure without leaving the row, so the steps after it still run.
    if (!lumora::test::waitForCapture(ctrl)) ADD_FAILURE() << "no capture started";
  }
  int tranceive(const std::vector<uint8_t>& apdu, int capacity, int* length, uint16_t* sw) const {
    // Sixteen guard bytes follow the caller's capacity: for a capacity of 100 the buffer has 116
    // bytes, and bytes 100 to 115 must still be 0xEE after the call.
    std::vector<uint8_t> reply(static_cast<size_t>(capacity) + 16, 0xEE);
    *length = capacity;
    const int result = ctrl.TK_Tranceive(apdu.data(), static_cast<int>(apdu.size()), reply.data(), length, sw);
    // Nothing is written past the caller's capacity.
    for (size_t i = static_cast<size_t>(capacity); i < reply.size(); ++i) EXPECT_EQ(reply[i], 0xEE);
    return result;
  }
};

void expectOutcome(const WorkerOutcome& got, int result, int fingerSlot, const char* what) {
  EXPECT_EQ(got.result, result) << what;
  EXPECT_EQ(got.fingerSlot, fingerSlot) << what;
}

// The name becomes part of the GoogleTest test name, so it must be unique in the table and hold
// only letters, digits and underscores.
struct Scenario {
  const char* name;
  std::function<void(const Bench&)> run;
};

const Scenario kScenarios[] = {
    {"enrol_takes_the_first_free_slot",
     [](const Bench& b) {
       // Four fingers for four enrolments: three fill slots 0 to 2 and the last one goes into the
       // gap made by the erase.
       b.fingers({"unknown", "unknown", "unknown", "unknown"});
       expectOutcome(b.enrol(), 0, 0, "first");
       expectOutcome(b.enrol(), 0, 1, "second");
       expectOutcome(b.enrol(), 0, 2, "third");
       ASSERT_EQ(b.ctrl.FP_Erase(1), 0);
       EXPECT_EQ(b.ctrl.FP_CheckID(1), CTRL_ERR_NO_ENROLLED_DATA);
       EXPECT_EQ(b.ctrl.m_nUserCount, 2);
       // Slot 1, not 3: the search for a free slot starts from the bottom and not after the last
       // user.
       expectOutcome(b.enrol(), 0, 1, "into the gap");
       EXPECT_EQ(b.ctrl.FP_CheckID(1), 0);
     }},
    {"full_database_refuses_enrolment",
     [](const Bench& b) {
       b.fingers(std::vector<std::string>(12, "unknown"));
       for (int i = 0; i < 12; ++i) expectOutcome(b.enrol(), 0, i, "filling");
       // With slots 0 to 11 taken, the refusal comes from the start call itself, not from a later
       // poll.
       EXPECT_EQ(b.ctrl.FP_Enroll(), CTRL_ERR_DB_USER_FULL);
       // Holds when no thread is set or when the last one has finished; either way the refused
       // start left no worker running.
       EXPECT_FALSE(b.ctrl.m_hThread.isSet() && !b.ctrl.m_hThread.finished());
       // Slot 12 is outside the range, so it gives a parameter error and not the "no enrolled
       // data" of an empty slot.
       EXPECT_EQ(b.ctrl.FP_CheckID(12), CTRL_ERR_INVALID_PARAM);
     }},
    {"identify_match_and_no_match",
     [](const Bench& b) {
       EXPECT_EQ(b.ctrl.FP_Certify(), CTRL_ERR_NO_ENROLLED_DATA);
       b.fingers({"unknown", "unknown"});
       expectOutcome(b.enrol(), 0, 0, "enrol aaa");
       expectOutcome(b.enrol(), 0, 1, "enrol bbb");
       // The order is the reverse of enrolment, so a controller that merely counted runs would
       // report 0 and then 1 instead of 1 and then 0.
       b.fingers({"bbb", "aaa", "unknown"});
       expectOutcome(b.identify(), 0, 1, "bbb's finger");
       EXPECT_EQ(b.ctrl.m_strMatchedID.get(), "bbb");
       expectOutcome(b.identify(), 0, 0, "aaa's finger");
       expectOutcome(b.identify(), CTRL_ERR_IDENTIFY_NOT_MATCHED, 0xFF, "unknown finger");
       // The previous run had matched, so this checks that a run without a match clears the stored
       // ID.
       EXPECT_TRUE(b.ctrl.m_strMatchedID.empty());
     }},
    {"stale_match_is_not_reported_after_a_fake_finger",
     [](const Bench& b) {
       // One finger for each run: the first is enrolled, the second matches it, the third is
       // rejected as fake.
       b.fingers({"unknown", "aaa", "fake"});
       expectOutcome(b.enrol(), 0, 0, "enrol");
       expectOutcome(b.identify(), 0, 0, "genuine finger");
       // The run that follows must never show the previous success, not even
       // to a poll made right after the start.
       ASSERT_EQ(b.ctrl.FP_Certify(), 0);
       uint8_t finger = 0, mode = 0;
       int result = b.ctrl.FP_CertifyResult(&finger, &mode);
       // The first poll may find the run still going or already failed, so only success is ruled
       // out here; the loop then waits for the final result.
       EXPECT_NE(result, 0);
       while (result == CTRL_ERR_IDENTIFY_IS_RUNNING) result = b.ctrl.FP_CertifyResult(&finger, &mode);
       EXPECT_EQ(result, CTRL_ERR_LFD_FAILED);
       EXPECT_EQ(finger, 0xFF);
       EXPECT_TRUE(b.ctrl.m_strMatchedID.empty());
     }},
    {"delete_one_and_all",
     [](const Bench& b) {
       b.fingers({"unknown", "unknown", "unknown"});
       for (int i = 0; i < 3; ++i) expectOutcome(b.enrol(), 0, i, "enrol");
       EXPECT_EQ(b.ctrl.FP_Erase(1), 0);
       // Erasing an empty slot is an error, so a repeated erase does not pass unnoticed.
       EXPECT_EQ(b.ctrl.FP_Erase(1), CTRL_ERR_NO_ENROLLED_DATA);
       EXPECT_EQ(b.ctrl.FP_CheckID(0), 0);
       EXPECT_EQ(b.ctrl.FP_DeleteAllFP(), 0);
       for (int i = 0; i < 3; ++i) EXPECT_EQ(b.ctrl.FP_CheckID(i), CTRL_ERR_NO_ENROLLED_DATA);
       EXPECT_EQ(b.ctrl.m_nUserCount, 0);
       // With the last user gone, identification is refused at the start, as on a token that never
       // had one.
       EXPECT_EQ(b.ctrl.FP_Certify(), CTRL_ERR_NO_ENROLLED_DATA);
     }},
    {"cancel_during_capture",
     [](const Bench& b) {
       b.fingers({"unknown"});
       expectOutcome(b.enrol(), 0, 0, "enrol");
       ASSERT_EQ(b.ctrl.FP_Certify(), 0);  // nothing on the sensor: the capture waits
       b.waitForCapture();
       EXPECT_EQ(b.ctrl.FP_Erase(0), CTRL_ERR_IDENTIFY_IS_RUNNING);
       lumora::test::OutputWatch watch;
       EXPECT_EQ(b.ctrl.FP_Cancel(), 0);
       const lumora::test::Said said = watch.stop();
       EXPECT_EQ(said.stdoutText, "");
       const std::string& debug = said.debugText;
       EXPECT_NE(debug.find("[STEP1] SUCCESS: FP_Cancel (error code:CTRL_SUCCESS)\n"), std::string::npos) << debug;
       EXPECT_NE(debug.find("REQUEST CAPTURE STOP!!\n"), std::string::npos) << debug;
       uint8_t finger = 0, mode = 0;
       EXPECT_EQ(b.ctrl.FP_CertifyResult(&finger, &mode), CTRL_ERR_CAPTURE_ABORTED);
       EXPECT_EQ(mode, 0);
       EXPECT_EQ(finger, 0xFF);
     }},
    {"cancel_ends_when_the_device_is_gone",
     [](const Bench& b) {
       b.fingers({"unknown"});
       expectOutcome(b.enrol(), 0, 0, "enrol");
       ASSERT_EQ(b.ctrl.FP_Certify(), 0);
       b.waitForCapture();
       b.emu.ctl({"unplug", "0"});
       // Any error will do. What matters is that the call returns and that the busy flag is down
       // afterwards, although the device can no longer confirm the stop.
       EXPECT_NE(b.ctrl.FP_Cancel(), 0);
       uint8_t finger = 0, mode = 0;
       EXPECT_NE(b.ctrl.FP_CertifyResult(&finger, &mode), 0);
       EXPECT_EQ(mode, 0);
       EXPECT_EQ(b.ctrl.m_bBusy.load(), 0);
     }},
    {"failed_template_step_takes_the_new_user_away",
     [](const Bench& b) {
       b.fingers({"unknown", "unknown"});
       // Makes the emulator answer this command with status -35. The injection serves once, since
       // the second enrolment below gets through.
       b.emu.ctl({"inject", "0", "01210F05", "status", "-35"});
       expectOutcome(b.enrol(), CTRL_ERR_FAIL, 0xFF, "template refused");
       // The slot and the user count must both be back to their state before the run, or the next
       // enrolment would not get slot 0.
       EXPECT_EQ(b.ctrl.FP_CheckID(0), CTRL_ERR_NO_ENROLLED_DATA);
       EXPECT_EQ(b.ctrl.m_nUserCount, 0);
       expectOutcome(b.enrol(), 0, 0, "the slot is free again");
     }},
    {"reset_token_passes_an_empty_slot",
     [](const Bench& b) {
       b.emu.ctl({"card", "0", R"({"cmd":"inject","cla":"90","ins":"0C","p1":3,"sw":"6985"})"});
       EXPECT_EQ(b.ctrl.resetToken(), 0);
       // The reset PIN is installed and verifies.
       int length = 0;
       uint16_t sw = 0;
       // A VERIFY command (INS 20) with eight ASCII digits as data; 9000 comes back only if the
       // reset left this PIN in place.
       EXPECT_EQ(b.tranceive({0x00, 0x20, 0x00, 0x01, 0x08, '4', '7', '1', '2', '0', '3', '5', '9'}, 16,
                             &length, &sw),
                 0);
       EXPECT_EQ(sw, 0x9000);
     }},
    {"reset_token_stops_at_a_refused_step",
     [](const Bench& b) {
       // The same command as in the row above, where 6985 let the reset go on; with 6A82 it has to
       // stop.
       b.emu.ctl({"card", "0", R"({"cmd":"inject","cla":"90","ins":"0C","p1":3,"sw":"6A82"})"});
       EXPECT_EQ(b.ctrl.resetToken(), ECH_ERR_CHECK_STATUS);
       b.emu.ctl({"card", "0", R"({"cmd":"inject","cla":"90","ins":"24","sw":"6982"})"});
       EXPECT_EQ(b.ctrl.resetToken(), ECH_ERR_CHECK_STATUS);
       // Only the manager's own reset lets 6925 pass for the emptied slot list.
       b.emu.ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"DA","sw":"6925"})"});
       EXPECT_EQ(b.ctrl.resetToken(), ECH_ERR_CHECK_STATUS);
     }},
    {"tranceive_respects_the_reply_capacity",
     [](const Bench& b) {
       int length = 0;
       uint16_t sw = 0;
       // Selects a file first, because READ BINARY works on the currently selected one.
       ASSERT_EQ(b.tranceive({0x00, 0xA4, 0x00, 0x00, 0x02, 0xF8, 0x03}, 16, &length, &sw), 0);
       ASSERT_EQ(sw, 0x9000);
       // The length went in as 16 and comes back as 0: the status word is returned separately and
       // not counted.
       EXPECT_EQ(length, 0);
       // In a short APDU an Le of 00 asks for 256 bytes.
       const std::vector<uint8_t> read256 = {0x00, 0xB0, 0x00, 0x00, 0x00};
       EXPECT_EQ(b.tranceive(read256, 300, &length, &sw), 0);
       EXPECT_EQ(length, 256);
       EXPECT_EQ(sw, 0x9000);
       // An exact fit is enough; the caller needs no spare room for the two status bytes.
       EXPECT_EQ(b.tranceive(read256, 256, &length, &sw), 0);
       EXPECT_EQ(length, 256);
       EXPECT_EQ(b.tranceive(read256, 100, &length, &sw), ECH_ERR_GENERAL);
       // One byte short is refused as a whole rather than cut, and the guard bytes in tranceive
       // show that nothing spilled over.
       EXPECT_EQ(b.tranceive(read256, 255, &length, &sw), ECH_ERR_GENERAL);
     }},
};

class ControllerScenario : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() { plat::setClockSpeedup(kClockSpeedup); }
};

TEST_P(ControllerScenario, Runs) {
  // The emulator is declared before the controller, so it is destroyed after it and is still there
  // while the controller shuts down.
  EmulatorFixture emu(EmulatorFixture::Options{kClockSpeedup});
  CCtrlOrvaneSensor ctrl;
  // Fatal, since no row can do anything useful on a device that did not open.
  ASSERT_EQ(ctrl.selectDevice(0, kTokenAid, sizeof kTokenAid), 0);
  GetParam().run(Bench{emu, ctrl});
}

INSTANTIATE_TEST_SUITE_P(Rows, ControllerScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

TEST(ControllerWithoutDevice, RefusesEverythingWithoutCrashing) {
  EmulatorFixture emu(EmulatorFixture::Options{kClockSpeedup});
  // Unplugged before the controller exists, so it never gets a device to hold on to.
  emu.ctl({"unplug", "0"});
  CCtrlOrvaneSensor ctrl;
  EXPECT_EQ(ctrl.selectDevice(0, kTokenAid, sizeof kTokenAid), -1);
  EXPECT_EQ(ctrl.selectDevice(7), -1);
  EXPECT_EQ(ctrl.FP_Enroll(), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(ctrl.FP_Certify(), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(ctrl.FP_Cancel(), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(ctrl.resetToken(), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(ctrl.StartWorkerThread(kWorkerModeIdentify), ECH_ERR_NOT_INITIALIZED);
  // Preset to 0xAA so that the zeros below prove FP_GetState wrote both bytes despite its error.
  uint8_t mode = 0xAA, state = 0xAA;
  EXPECT_EQ(ctrl.FP_GetState(&mode, &state), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(state, 0);
}

}  // namespace
