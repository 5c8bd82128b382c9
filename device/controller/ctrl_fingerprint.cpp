// The fingerprint operations on the controller's own sensor: database
// queries, deletion, starting the worker and reading its outcome.
#include <cstring>

#include "device/controller/ctrl_hid.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "device/controller/ctrl_print.h"
#include "device/controller/user_list.h"
#include "platform/clock.h"

using namespace lumora::ctrl;

namespace {
// The device-state value that tells a capture or identification is running.
constexpr uint8_t kDeviceStateRunning = 101;
// How long a caller is kept after a worker start or before a result read.
constexpr uint64_t kSettleMs = 100;
}  // namespace

// Refreshes the mirror first, so the template count is the device's current one. Either output may
// be null, and neither is written when the refresh fails.
int CCtrlOrvaneSensor::FP_GetInformation(int* maxUsers, int* templateCount) {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  const int result = UpdateDBUserInfo();
  if (result != 0) {
    stepLine("[STEP1] ERROR: FP_GetInformation (error code:%s)\n", resultName(result));
    return result;
  }
  if (maxUsers != nullptr) *maxUsers = m_nMaxUser;
  if (templateCount != nullptr) *templateCount = m_nUserTemplateCount;
  return 0;
}

int CCtrlOrvaneSensor::FP_CheckID(int fingerSlot) {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  const int result = UpdateDBUserInfo();
  if (result != 0) {
    stepLine("[STEP1] ERROR: FP_CheckID (error code:%s)\n", resultName(result));
    return result;
  }
  // Only the low byte of the argument counts, so -1 becomes 255 and fails the range test below.
  const int slot = static_cast<uint8_t>(fingerSlot);
  // m_nMaxUser is a run-time field, while kFingerSlotCount is the real size of m_szSlotID. Testing
  // both keeps the index inside the array whatever the field holds.
  if (slot >= m_nMaxUser || slot >= kFingerSlotCount) {
    stepLine("[STEP2] ERROR: FP_CheckID (error code: CTRL_ERR_INVALID_PARAM)\n");
    return CTRL_ERR_INVALID_PARAM;
  }
  // The slot is looked up by its name, not by its position in the device's list: slot 2 is present
  // when "ccc" is among the enrolled ids.
  if (tableHolds(m_szEnrolledID, m_nUserCount + 1, m_szSlotID[slot])) return 0;
  stepLine("[STEP3] ERROR: FP_CheckID (error code: CTRL_ERR_NO_ENROLLED_DATA)\n");
  return CTRL_ERR_NO_ENROLLED_DATA;
}

int CCtrlOrvaneSensor::FP_GetState(uint8_t* mode, uint8_t* state) {
  // Both outputs start defined: a caller's stale state byte must not pass
  // for "running".
  if (state != nullptr) *state = 0;
  if (mode != nullptr) *mode = 0;
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  uint8_t reply[kReplyCopySize] = {};
  const int result = m_pHidSensor->SendCommand(kCmdDeviceState, reply, sizeof reply, nullptr);
  // The state becomes 1 only when the command succeeded and its first value byte is the running
  // code. A failed query therefore leaves it 0.
  if (result == 0 && replyValue(reply, 0) == kDeviceStateRunning && state != nullptr) *state = 1;
  // The mode comes from the worker's own fields, not from the device, so it is filled in even when
  // the command above failed.
  if (mode != nullptr) *mode = m_bBusy.load() != 0 ? static_cast<uint8_t>(m_nMode.load()) : 0;
  return result;
}

// FP_CheckID refreshes the mirror, checks the range and confirms the enrolment, so an empty slot
// returns its error and no delete is sent. It also makes the array index in the last line valid,
// since both places narrow the argument to the same byte.
int CCtrlOrvaneSensor::FP_Erase(int fingerSlot) {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  if (const int busy = busyResult(); busy != 0) return busy;
  const int result = FP_CheckID(fingerSlot);
  if (result != 0) return result;
  return m_pHidSensor->DeleteUser(m_szSlotID[static_cast<uint8_t>(fingerSlot)]);
}

// The mirror is not touched here. Its counts and ids stay as they were until the next
// UpdateDBUserInfo, which the functions in this file that read them call first.
int CCtrlOrvaneSensor::FP_DeleteAllFP() {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  if (const int busy = busyResult(); busy != 0) return busy;
  const int result = m_pHidSensor->DeleteAllUsers();
  if (result != 0) stepLine("[STEP1] ERROR: FP_DeleteAllFP (error code:%s)\n", resultName(result));
  return result;
}

int CCtrlOrvaneSensor::FP_Enroll() {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  const int result = UpdateDBUserInfo();
  if (result != 0) {
    stepLine("[STEP1] ERROR: FP_Enroll (error code:%s)\n", resultName(result));
    return result;
  }
  // Uses the count just refreshed, so a full database is refused before a worker is started. With
  // the constructor's limit of 12, the twelfth user still fits and a thirteenth is turned away.
  if (m_nUserCount >= m_nMaxUser) {
    stepLine("[STEP2] ERROR: FP_Enroll (error code:CTRL_ERR_DB_USER_FULL)\n");
    return CTRL_ERR_DB_USER_FULL;
  }
  if (const int busy = busyResult(); busy != 0) return busy;
  // StartWorkerThread answers 1 only when the worker started; its other answers are folded into
  // one error code.
  if (StartWorkerThread(kWorkerModeEnroll) != 1) return CTRL_ERR_CAPTURE_IS_NOT_RUNNING;
  plat::sleepMs(kSettleMs);
  return 0;
}

int CCtrlOrvaneSensor::FP_Certify() {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  if (const int busy = busyResult(); busy != 0) return busy;
  const int result = UpdateDBUserInfo();
  if (result != 0) {
    stepLine("[STEP1] ERROR: FP_Certify (error code:%s)\n", resultName(result));
    return result;
  }
  // With nobody enrolled there is nothing to match against, so no worker is started.
  if (m_nUserCount <= 0) {
    stepLine("[STEP2] ERROR: FP_Certify (error code:CTRL_ERR_NO_ENROLLED_DATA)\n");
    return CTRL_ERR_NO_ENROLLED_DATA;
  }
  if (StartWorkerThread(kWorkerModeIdentify) != 1) return CTRL_ERR_IDENTIFY_IS_NOT_RUNNING;
  plat::sleepMs(kSettleMs);
  return 0;
}

int CCtrlOrvaneSensor::FP_EnrollResult(uint8_t* fingerSlot) {
  plat::sleepMs(kSettleMs);
  uint8_t mode = 0;
  uint8_t state = 0;
  FP_GetState(&mode, &state);
  if (mode != 0 && state != 0) return CTRL_ERR_ENROLL_IS_RUNNING;
  // m_nResult is an unsigned byte, and the cast brings back the sign of the error code: a stored
  // 178 is read as -78.
  const int result = static_cast<int8_t>(m_nResult.load());
  if (result == 0) {
    if (fingerSlot != nullptr) *fingerSlot = static_cast<uint8_t>(m_nMatchedIndex.load());
    return 0;
  }
  stepLine("[FP_EnrollResult] err code = %s\n", resultName(result));
  return result;
}

// Unlike FP_EnrollResult, this decides from the worker's fields alone and sends the device no
// command, so it can be polled without a transaction.
int CCtrlOrvaneSensor::FP_CertifyResult(uint8_t* fingerSlot, uint8_t* mode) {
  if (mode != nullptr) *mode = 0;
  plat::sleepMs(kSettleMs);
  // One snapshot serves both the reported mode and the decision below, so the two cannot disagree
  // if the worker ends in between.
  const int32_t running = m_bBusy.load() != 0 ? m_nMode.load() : kWorkerModeNone;
  if (mode != nullptr) *mode = static_cast<uint8_t>(running);
  if (running != kWorkerModeNone) {
    return running == kWorkerModeEnroll ? CTRL_ERR_ENROLL_IS_RUNNING : CTRL_ERR_IDENTIFY_IS_RUNNING;
  }
  // The slot is written whatever the result is. The index starts at -1, which arrives here as 255,
  // so the caller must look at the return value before using the slot.
  if (fingerSlot != nullptr) *fingerSlot = static_cast<uint8_t>(m_nMatchedIndex.load());
  return static_cast<int8_t>(m_nResult.load());
}

int CCtrlOrvaneSensor::FP_Cancel() {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  const int result = m_pHidSensor->StopCapture();
  // An aborted capture is what a cancel is meant to cause, so it is logged as a success. The code
  // itself is still returned, and callers must expect it as well as 0.
  if (result == 0 || result == CTRL_ERR_CAPTURE_ABORTED) {
    stepLine("[STEP1] SUCCESS: FP_Cancel (error code:%s)\n", resultName(result));
  } else {
    stepLine("[STEP1] ERROR: FP_Cancel (error code:%s)\n", resultName(result));
  }
  // Runs whatever StopCapture answered, so a device error does not keep the worker from being
  // stopped.
  StopWorkerThread();
  return result;
}
