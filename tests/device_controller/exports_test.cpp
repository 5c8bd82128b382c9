// The device controller library as its callers see it: SensorLink.so loaded
// by file name, every step through its exports, against the token emulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/hid/ctrl_result.h"
#include "tests/device_controller/library_fixture.h"
#include "tests/device_controller/sensorlink_flow.h"
#include "tests/support/wait_until.h"

namespace {

// Exercises the loaded library through its function table and checks both what the calls return
// and, in the emulator's trace, what reached the device. SetUp loads the library for each test and
// requires that no export is missing. Every call names a device slot, and a slot must be opened
// with selectDevice before its other calls can reach a device. Tests of refused calls therefore
// tell two cases apart: a slot number that is not valid, and a valid slot that was never opened.
// Where a test injects a fault, it does so just before the call that should meet it.
class SensorLinkExports : public LibraryAgainstEmulator {
 protected:
  void SetUp() override {
    std::string missing;
    start("SensorLink.so", &missing);
    // Compared with an empty string rather than tested for emptiness, so a failure prints what was
    // missing.
    EXPECT_EQ(missing, "");
  }
};

TEST_F(SensorLinkExports, WalksThroughFingerprintsSecureElementAndTokenApplet) {
  ASSERT_GE(api_.getDeviceCount(), 1);
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  // The -1 makes sure that the 0 templates expected below were really written by the call.
  int maxUsers = 0, templates = -1;
  ASSERT_EQ(api_.FP_GetInformation(0, &maxUsers, &templates), 0);
  EXPECT_EQ(maxUsers, 12);
  EXPECT_EQ(templates, 0);

  // One queue for the whole walk: two fingers for the enrolments, then bbb and aaa for the
  // identifications. As bbb comes first, the matches are expected in slot 1 and then in slot 0.
  emu_->ctl({"finger", "0", "unknown", "unknown", "bbb", "aaa"});
  const WorkerOutcome first = enrolThroughExports(api_, 0, kWorkerTimeoutMs);
  const WorkerOutcome second = enrolThroughExports(api_, 0, kWorkerTimeoutMs);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.fingerSlot, 0);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.fingerSlot, 1);
  EXPECT_EQ(api_.FP_CheckID(0, 1), 0);
  const WorkerOutcome matchB = identifyThroughExports(api_, 0, kWorkerTimeoutMs);
  const WorkerOutcome matchA = identifyThroughExports(api_, 0, kWorkerTimeoutMs);
  EXPECT_EQ(matchB.result, 0);
  EXPECT_EQ(matchB.fingerSlot, 1);
  EXPECT_EQ(matchA.result, 0);
  EXPECT_EQ(matchA.fingerSlot, 0);

  EXPECT_EQ(eraseThroughExports(api_, 0, 0), 0);
  EXPECT_EQ(api_.FP_CheckID(0, 0), CTRL_ERR_NO_ENROLLED_DATA);
  // Erasing slot 0 must leave its neighbour alone, which also gives the erase below something to
  // remove.
  EXPECT_EQ(api_.FP_CheckID(0, 1), 0);
  // 0xFF stands for all slots, not for one finger; slot 1 is empty afterwards.
  EXPECT_EQ(eraseThroughExports(api_, 0, 0xFF), 0);
  EXPECT_EQ(api_.FP_CheckID(0, 1), CTRL_ERR_NO_ENROLLED_DATA);
  // 12 is the first slot past the maximum of 12 users and is refused at the start, although the
  // larger 0xFF is accepted.
  EXPECT_EQ(api_.FP_Erase_NoWait(0, 12), CTRL_ERR_INVALID_PARAM);

  EXPECT_EQ(api_.resetSE(0), 0);
  unsigned char* atr = nullptr;
  int atrLength = 0;
  ASSERT_EQ(api_.GetAnswerToReset(0, &atr, &atrLength), 0);
  ASSERT_NE(atr, nullptr);
  EXPECT_GT(atrLength, 1);

  // The applet has to be selected before its information can be read, so these two steps cannot
  // change places.
  const ApduOutcome select = selectTokenAppletThroughExports(api_, 0);
  EXPECT_EQ(select.result, 0);
  EXPECT_EQ(select.sw, 0x9000);
  // Fatal, because the next line reads byte 19 and would run past a shorter reply.
  ASSERT_EQ(select.data.size(), 27u);
  EXPECT_GE(select.data[19], 4);
  const ApduOutcome info = readTokenInfoThroughExports(api_, 0);
  EXPECT_EQ(info.result, 0);
  EXPECT_EQ(info.sw, 0x9000);
  EXPECT_EQ(info.data.size(), 94u);
  // PIN status query: not verified yet, tries left.
  unsigned char* reply = nullptr;
  int length = -1;
  unsigned short sw = 0;
  // VERIFY without data does not try a PIN; it asks for the state, which the card gives as 63Cx
  // with x tries left.
  EXPECT_EQ(api_.sendAPDUEx(0, 0x00, 0x20, 0x00, 0x01, 0x00, nullptr, 0, &reply, &length, &sw), 0);
  // The mask drops the number of tries: 63C8 becomes 63C0 and passes, while 9000, already
  // verified, stays 9000 and fails.
  EXPECT_EQ(sw & 0xFFF0, 0x63C0);
  EXPECT_EQ(length, 0);
}

TEST_F(SensorLinkExports, SelectDeviceSelectsTheGivenApplet) {
  const unsigned char aid[] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
  EXPECT_EQ(api_.selectDevice(0, aid, sizeof aid), 0);
  EXPECT_EQ(api_.selectApplet(0, aid, sizeof aid), 0);
  // A well-formed identifier that no applet on the token has. The card answers, but with an error
  // status, hence the status error and not a parameter error.
  const unsigned char unknown[] = {0xA0, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(api_.selectApplet(0, unknown, sizeof unknown), ECH_ERR_CHECK_STATUS);
  // The reset must also work straight after a failed selection, with no new selectDevice in
  // between.
  EXPECT_EQ(api_.resetToken(0), 0);
}

TEST_F(SensorLinkExports, SlotsOutsideTheTableAreErrors) {
  // A negative slot, one close to the valid range and one far beyond it.
  for (const int slot : {-1, 4, 1000}) {
    SCOPED_TRACE(slot);
    unsigned char byte = 0, mode = 0, state = 0;
    unsigned char* pointer = nullptr;
    int a = 0, b = 0;
    unsigned short sw = 0;
    const unsigned char apdu[] = {0x00, 0xA4, 0x04, 0x00, 0x00};
    unsigned char reply[8];
    // These two report a bad slot in their own way, with -1 and a null pointer; the calls below
    // share one error code.
    EXPECT_EQ(api_.selectDevice(slot, nullptr, 0), -1);
    EXPECT_EQ(api_.getOrvaneSensorCtrlInstance(slot), nullptr);
    const int bad = ECH_ERR_INVALID_PARAMETER;
    EXPECT_EQ(api_.selectApplet(slot, apdu, 5), bad);
    EXPECT_EQ(api_.sendAPDUEx(slot, 0, 0xA4, 4, 0, 0, nullptr, 0, &pointer, &a, &sw), bad);
    // sendAPDU takes the buffer's capacity through this variable. Setting it to the true size
    // leaves the slot as the only thing wrong with the call.
    a = sizeof reply;
    EXPECT_EQ(api_.sendAPDU(slot, apdu, sizeof apdu, reply, &a, &sw), bad);
    EXPECT_EQ(api_.resetToken(slot), bad);
    EXPECT_EQ(api_.GetAnswerToReset(slot, &pointer, &a), bad);
    EXPECT_EQ(api_.resetSE(slot), bad);
    EXPECT_EQ(api_.FP_GetInformation(slot, &a, &b), bad);
    EXPECT_EQ(api_.FP_CheckID(slot, 0), bad);
    EXPECT_EQ(api_.FP_Enroll(slot), bad);
    EXPECT_EQ(api_.FP_EnrollResult(slot, &byte), bad);
    EXPECT_EQ(api_.FP_Certify(slot), bad);
    EXPECT_EQ(api_.FP_CertifyResult(slot, &byte, &mode), bad);
    EXPECT_EQ(api_.FP_GetState(slot, &mode, &state), bad);
    EXPECT_EQ(api_.FP_Cancel(slot), bad);
    EXPECT_EQ(api_.FP_EraseResult(slot), bad);
    EXPECT_EQ(api_.FP_Erase_NoWait(slot, 0xFF), bad);
    EXPECT_EQ(api_.setCaptureTimeout(slot, 1000), bad);
  }
}

// APDUs that a short APDU cannot be are refused before anything is sent.
TEST_F(SensorLinkExports, MalformedApdusAreRefusedUnsent) {
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  // Counts the APDUs in the trace so far. The trace also holds earlier traffic, so the cases below
  // compare the count before and after a call instead of expecting a fixed number.
  auto apdusSent = [this] {
    const std::string trace = emu_->traceText();
    int n = 0;
    for (size_t at = trace.find("apdu of"); at != std::string::npos; at = trace.find("apdu of", at + 1)) ++n;
    return n;
  };
  // 70,000 does not fit in 16 bits: cut to them it would be 4,464, so a length narrowed before the
  // check would look much smaller than it is.
  std::vector<unsigned char> big(70000, 0x11);
  // A complete SELECT by name: four header bytes, Lc 7 at index 4 and the identifier from index 5,
  // 12 bytes in all.
  const std::vector<unsigned char> select = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
  struct ExCase {
    const char* name;
    unsigned char lc;
    const unsigned char* data;
    int dataLength;
    int expected;
  };
  // Lc has to agree with the data length as a full integer. 256 bytes with Lc 0 is the telling
  // case, since 256 cut to one byte is also 0. The last two rows are valid: in the final one there
  // is no data, so the byte 0x5E is taken as Le and asks for 94 bytes.
  const ExCase exCases[] = {
      {"70,000 data bytes", 0x10, big.data(), 70000, ECH_ERR_INVALID_PARAMETER},
      {"256 data bytes", 0x00, big.data(), 256, ECH_ERR_INVALID_PARAMETER},
      {"Lc 255 with 10 data bytes", 0xFF, big.data(), 10, ECH_ERR_INVALID_PARAMETER},
      {"Lc 3 with 5 data bytes", 0x03, big.data(), 5, ECH_ERR_INVALID_PARAMETER},
      {"data length -1", 0x00, big.data(), -1, ECH_ERR_INVALID_PARAMETER},
      {"data length -1 without data", 0x00, nullptr, -1, ECH_ERR_INVALID_PARAMETER},
      {"5 data bytes missing", 0x05, nullptr, 5, ECH_ERR_INVALID_PARAMETER},
      {"Lc 7 with the 7-byte identifier", 0x07, select.data() + 5, 7, 0},
      {"no data, Lc as Le", 0x5E, nullptr, 0, 0},
  };
  for (const ExCase& c : exCases) {
    SCOPED_TRACE(c.name);
    unsigned char* reply = nullptr;
    int length = -1;
    unsigned short sw = 0;
    const int before = apdusSent();
    // The row with seven data bytes is the SELECT and gets its header; the other rows share one
    // read command, which the refused ones never get to send.
    const unsigned char ins = c.dataLength == 7 ? 0xA4 : 0xCA;
    const unsigned char p1 = c.dataLength == 7 ? 0x04 : 0x01, p2 = c.dataLength == 7 ? 0x00 : 0x11;
    EXPECT_EQ(api_.sendAPDUEx(0, 0x00, ins, p1, p2, c.lc, c.data, c.dataLength, &reply, &length, &sw), c.expected);
    // An accepted call adds exactly one APDU to the trace and a refused one adds none, so the
    // check has to come before the sending.
    EXPECT_EQ(apdusSent() - before, c.expected == 0 ? 1 : 0);
  }

  // Five bytes are extended to 15, which puts 10 data bytes behind an Lc that promises 255.
  std::vector<unsigned char> lcTooBig = {0x00, 0xDA, 0x01, 0x91, 0xFF};
  lcTooBig.resize(15, 0x22);
  std::vector<unsigned char> withLe = select;
  withLe.push_back(0x00);
  // After Lc and its data a short APDU can hold one more byte, the Le. This makes 14 bytes where
  // 13 is the longest valid form.
  std::vector<unsigned char> trailingTwo = withLe;
  trailingTwo.push_back(0x00);
  // Lc 0 followed by more bytes. The extended form of ISO 7816 begins its length field with a
  // zero, but only short APDUs are accepted here.
  const std::vector<unsigned char> lcZeroWithData = {0x00, 0xDA, 0x01, 0x91, 0x00, 0x01, 0x02};
  const std::vector<unsigned char> threeBytes = {0x00, 0xA4, 0x04};
  struct RawCase {
    const char* name;
    const unsigned char* apdu;
    int length;
    int expected;
  };
  const RawCase rawCases[] = {
      {"70,000 bytes", big.data(), 70000, ECH_ERR_INVALID_PARAMETER},
      {"Lc 255 with 10 data bytes", lcTooBig.data(), 15, ECH_ERR_INVALID_PARAMETER},
      {"Lc 7, data and two more bytes", trailingTwo.data(), static_cast<int>(trailingTwo.size()), ECH_ERR_INVALID_PARAMETER},
      {"Lc 0 followed by data", lcZeroWithData.data(), 7, ECH_ERR_INVALID_PARAMETER},
      {"three bytes", threeBytes.data(), 3, ECH_ERR_INVALID_PARAMETER},
      {"length -1", select.data(), -1, ECH_ERR_INVALID_PARAMETER},
      {"no APDU", nullptr, 12, ECH_ERR_INVALID_PARAMETER},
      {"Lc and data", select.data(), 12, 0},
      {"Lc, data and Le", withLe.data(), 13, 0},
  };
  for (const RawCase& c : rawCases) {
    SCOPED_TRACE(c.name);
    unsigned char reply[300];
    // Set again for each case because the call uses it for the capacity going in and the reply
    // length coming out.
    int length = sizeof reply;
    unsigned short sw = 0;
    const int before = apdusSent();
    EXPECT_EQ(api_.sendAPDU(0, c.apdu, c.length, reply, &length, &sw), c.expected);
    EXPECT_EQ(apdusSent() - before, c.expected == 0 ? 1 : 0);
  }
}

TEST_F(SensorLinkExports, UnopenedSlotAnswersNotInitialised) {
  // The slot is valid and has its controller object before anything is opened, so the calls below
  // fail as not initialised and not as a bad parameter.
  ASSERT_NE(api_.getOrvaneSensorCtrlInstance(2), nullptr);
  EXPECT_EQ(api_.FP_Cancel(2), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(api_.FP_Enroll(2), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(api_.resetToken(2), ECH_ERR_NOT_INITIALIZED);
  unsigned char* reply = nullptr;
  int length = 0;
  unsigned short sw = 0;
  EXPECT_EQ(api_.sendAPDUEx(2, 0, 0xA4, 4, 0, 0, nullptr, 0, &reply, &length, &sw), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(api_.setCaptureTimeout(2, 1000), ECH_ERR_NOT_INITIALIZED);
  // The state byte is written even when the query cannot be made.
  unsigned char mode = 0xAA, state = 0xAA;
  EXPECT_EQ(api_.FP_GetState(2, &mode, &state), ECH_ERR_NOT_INITIALIZED);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(state, 0);
}

TEST_F(SensorLinkExports, IdleStateAndCaptureTimeout) {
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  unsigned char mode = 0xAA, state = 0xAA;
  EXPECT_EQ(api_.FP_GetState(0, &mode, &state), 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(state, 0);
  // No erase has been started, and asking for its result then counts as success.
  EXPECT_EQ(api_.FP_EraseResult(0), 0);
  // 70000 keeps its low 16 bits: 4464 ms. A capture with nothing on the
  // sensor then ends by the device's own time-out.
  EXPECT_EQ(api_.setCaptureTimeout(0, 70000), 0);
  // Looks for the value in the emulator's own status, which shows that it reached the device and
  // was not just stored in the library.
  EXPECT_NE(emu_->ctl({"status"}).find("4464"), std::string::npos);
}

TEST_F(SensorLinkExports, NoDeviceMeansNoCountAndNoOpen) {
  // All four emulated devices have to go, as the count below covers more than slot 0.
  for (const char* dev : {"0", "1", "2", "3"}) emu_->control({"unplug", dev});
  EXPECT_EQ(api_.getDeviceCount(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(api_.selectDevice(0, nullptr, 0), -1);
  // Nothing to open is no reason for the "check the USB connection" box.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("USB"), std::string::npos) << err;
}

TEST_F(SensorLinkExports, SecureElementRestartStopsAtAFailedPowerOff) {
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  emu_->ctl({"inject", "0", "01050209", "status", "-5"});
  // Cleared after the injection so that the searches below see only the traffic of this one
  // restart.
  emu_->ctl({"trace", "--clear"});
  EXPECT_EQ(api_.resetSE(0), CTRL_ERR_NOT_AUTHORIZED);
  const std::string trace = emu_->traceText();
  EXPECT_NE(trace.find("> 02 01 05 02 09"), std::string::npos) << trace;
  // The two commands differ in their fourth byte. The first is in the trace and was refused, the
  // second must not follow it: the secure element is not powered on after a power-off that failed.
  EXPECT_EQ(trace.find("> 02 01 05 01 09"), std::string::npos) << trace;
  // The injected status is used up, so the same call now goes through and the controller has kept
  // nothing of the failure.
  EXPECT_EQ(api_.resetSE(0), 0);
}

TEST_F(SensorLinkExports, UnloadDuringACaptureJoinsTheWorker) {
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  emu_->ctl({"finger", "0", "unknown"});
  // Identification needs at least one enrolled user, or FP_Certify would be refused and no capture
  // would start.
  ASSERT_EQ(enrolThroughExports(api_, 0, kWorkerTimeoutMs).result, 0);
  // Long enough that only the stop can end the capture within the test.
  ASSERT_EQ(api_.setCaptureTimeout(0, 60000), 0);
  ASSERT_EQ(api_.FP_Certify(0), 0);
  // Closing the library before the capture is under way would leave nothing to stop, and the reply
  // looked for below would not appear.
  ASSERT_TRUE(lumora::test::waitUntil([&] {
    unsigned char mode = 0, state = 0;
    return api_.FP_GetState(0, &mode, &state) == 0 && state == 1;
  })) << "no capture started";
  api_.library.close();  // the application object stops and joins the worker
  // The capture ended by the stop (its reply status -47), not by the device's
  // own time-out.
  const std::string trace = emu_->traceText();
  // The last byte is the status as a signed value: D1 is 209, and 209 - 256 = -47.
  EXPECT_NE(trace.find("< 01 81 01 00 01 D1"), std::string::npos) << trace;
}

}  // namespace
