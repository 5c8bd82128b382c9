// The fingerprint worker: one capture, then an enrolment or an
// identification, on a second sensor object of its own on the same device.
#include <cstring>
#include <memory>
#include <new>

#include "device/controller/ctrl_hid.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "device/controller/ctrl_print.h"
#include "device/controller/user_list.h"
#include "platform/clock.h"

using namespace lumora::ctrl;

namespace {

// The result a worker shows from its start until it ends.
constexpr int kRunningResult = ECH_ERR_GENERAL;
constexpr uint64_t kStopPollMs = 100;
constexpr int kBusyPolls = 10;
// While a stopped worker is awaited, the capture stop is sent, and repeated
// this often: the worker may be in a capture nobody stopped (the library is
// being unloaded), or a stop reached the device before the capture started
// and found nothing to stop; the capture would otherwise run to its time-out.
constexpr int kStopRepeatPolls = 5;

// How one run ended; written back so that pollers see the outcome before the
// busy flag drops.
class RunEnd {
 public:
  explicit RunEnd(CCtrlOrvaneSensor& owner) : owner_(owner) {}
  ~RunEnd() {
    owner_.m_nResult.store(static_cast<uint8_t>(result_));
    if (completed_) owner_.m_nMode.store(kWorkerModeNone);
    owner_.m_bBusy.store(0);
  }
  void fail(int result) { result_ = result; }
  void succeed() { result_ = 0; }
  // The run went through to its end (mode back to none).
  void complete() { completed_ = true; }

 private:
  CCtrlOrvaneSensor& owner_;
  int result_ = CTRL_ERR_CAPTURE_ABORTED;
  bool completed_ = false;
};

void clearMatch(CCtrlOrvaneSensor& c) {
  c.m_nMatchedIndex.store(-1);
  c.m_strMatchedID.clear();
}

}  // namespace

int CCtrlOrvaneSensor::StartWorkerThread(int32_t mode) {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  if (m_hThread.isSet()) StopWorkerThread();
  if constexpr (kEdition.identifyOnly) mode = kWorkerModeIdentify;
  // A caller that polls right after the start must see this run, not the
  // previous one: no stale result, no stale match. The result goes first, so
  // that no order of reads finds a success in between.
  m_nResult.store(static_cast<uint8_t>(kRunningResult));
  clearMatch(*this);
  m_bStop.store(0);
  m_nMode.store(mode);
  m_bBusy.store(1);
  if (!m_hThread.start([this] { WorkerThreadProc(); })) {
    m_bBusy.store(0);
    m_nResult.store(static_cast<uint8_t>(ECH_ERR_GENERAL));
    return 0;
  }
  return 1;
}

void CCtrlOrvaneSensor::StopWorkerThread() {
  m_bStop.store(1);
  for (int i = 0; i < kBusyPolls && m_bBusy.load() != 0; ++i) plat::sleepMs(kStopPollMs);
  if (m_hThread.isSet()) {
    for (int polls = 1; !m_hThread.finished(); ++polls) {
      plat::sleepMs(kStopPollMs);
      if (polls % kStopRepeatPolls == 1 && isOpened()) m_pHidSensor->StopCapture();
    }
    m_hThread.join();
  }
  m_bBusy.store(0);
}

void CCtrlOrvaneSensor::WorkerThreadProc() {
  RunEnd end(*this);
  std::unique_ptr<COrvaneHidSensor> sensor(new (std::nothrow) COrvaneHidSensor());
  if (!sensor || !isOpened()) {
    end.fail(ECH_ERR_NOT_INITIALIZED);
    return;
  }
  if (m_bStop.load() == 1) return;  // -47
  if (!sensor->Open(m_nDeviceIndex)) return;  // -47

  int result = sensor->SendCommand(kCmdCaptureSingle, nullptr, 0, nullptr);
  if (result == CTRL_ERR_CAPTURE_ABORTED) {
    stepLine("REQUEST CAPTURE STOP!!\n");
    resetDataShort(*sensor);
    return;
  }
  if (result != 0) {
    stepLine("CaptureSingle LFD FAILED !!!\n");
    stepLine("[CAPTURE][FAILED] CaptureSingle !!!\n");
    end.fail(CTRL_ERR_CAPPROC_FAILED);
    resetDataShort(*sensor);
    return;
  }

  uint8_t level = 0;
  if (sensor->GetLFDLevel(&level) == 0 && level > 0) {
    uint8_t status = 0;
    if (sensor->GetLastStatus(&status) != 0) {
      stepLine("CaptureSingle LFD FAILED !!!\n");
      stepLine("[CAPTURE][FAILED] CaptureSingle !!!\n");
      end.fail(CTRL_ERR_LFD_FAILED);
      resetDataShort(*sensor);
      return;
    }
  }

  if (sensor->SendCommand(kCmdExtractTemplate, nullptr, 0, nullptr) != 0) {
    stepLine("[EXTRACT][FAILED] ExtractFromCapturedImage !!!\n");
    end.fail(CTRL_ERR_EXTRACTION_FAILED);
    resetDataFull(*sensor);
    return;
  }

  if (m_nMode.load() == kWorkerModeIdentify) {
    // The id comes from the device: 16 bytes, not necessarily terminated.
    char matched[kDeviceUserIdLength + 1] = {};
    uint8_t unused = 0;
    if (sensor->IdentifyLastTemplate(matched, sizeof matched, &unused) != 0) {
      matched[kDeviceUserIdLength] = '\0';
      stepLine("[IDENTIFY][FAILED] IdentifyLastTemplate (szID: %s)!!!\n", matched);
      end.fail(CTRL_ERR_IDENTIFY_NOT_MATCHED);
      resetDataFull(*sensor);
      m_strMatchedID.clear();
      if constexpr (!kEdition.keepsIndexOnFailedIdentify) m_nMatchedIndex.store(-1);
      return;
    }
    matched[kDeviceUserIdLength] = '\0';
    resetDataFull(*sensor);
    int found = -1;
    for (int i = 0; i < m_nMaxUser && i < kFingerSlotCount; ++i) {
      if (std::strncmp(matched, m_szSlotID[i], kDeviceUserIdLength) == 0) {
        found = i;
        break;
      }
    }
    if (found >= 0) {
      m_strMatchedID.set(m_szSlotID[found]);
      m_nMatchedIndex.store(found);
      end.succeed();
      stepLine("[IDENTIFY][SUCCESS] IdentifyLastTemplate (szID: %s)\n", matched);
    } else {
      clearMatch(*this);
      end.fail(CTRL_ERR_IDENTIFY_NOT_MATCHED);
      stepLine("[IDENTIFY][FAILED] IdentifyLastTemplate (szID: %s)\n", matched);
    }
  } else {
    int freeSlot = -1;
    for (int i = 0; i < m_nMaxUser && i < kFingerSlotCount && freeSlot < 0; ++i) {
      if (!tableHolds(m_szEnrolledID, m_nUserCount + 1, m_szSlotID[i])) freeSlot = i;
    }
    bool enrolled = false;
    if (freeSlot >= 0) {
      const char* id = m_szSlotID[freeSlot];
      m_nMatchedIndex.store(freeSlot);
      m_strMatchedID.set(id);
      if (sensor->AddUser(id, "") != 0) {
        stepLine("[ENROLL] AddUser FAILED !!!\n");
      } else if (sensor->EnrollLastExtractedData(0x0F, 0, id, 64) != 0) {
        stepLine("[ENROLL] EnrollLastExtractedData FAILED !!!\n");
        // A user without a template would block the slot and count as an
        // enrolled fingerprint; take it away again.
        sensor->DeleteUser(id);
      } else {
        enrolled = true;
      }
    }
    if (!enrolled) {
      clearMatch(*this);
      end.fail(CTRL_ERR_FAIL);
      resetDataFull(*sensor);
      return;
    }
    end.succeed();
    stepLine("[ENROLL] EnrollLastExtractedData SUCCESS !!!\n");
  }

  resetDataFull(*sensor);
  end.complete();
}
