// Construction, device selection and the user-database mirror.
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "device/controller/ctrl_hid.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "device/controller/ctrl_print.h"
#include "device/controller/user_list.h"
#include "platform/message_box.h"

using namespace lumora::ctrl;

namespace {

constexpr const char* kCheckUsbText = "지문인식기의 USB 연결을 확인하십시요.";
constexpr int kUserListCapacity = 17000;

}  // namespace

// The allocation does not throw: on failure m_pHidSensor is null, which isOpened() and
// selectDevice() both test before using it. m_bOpened and m_nDeviceIndex must have their closed
// values before the body runs, because the body may already select a device.
CCtrlOrvaneSensor::CCtrlOrvaneSensor()
    : m_pHidSensor(new (std::nothrow) COrvaneHidSensor()),
      m_TokenInfo{},
      m_szSlotID{},
      m_szEnrolledID{},
      m_nMaxUser(kFingerSlotCount),
      m_nUserCount(0),
      m_nUserTemplateCount(0),
      m_bBusy(0),
      m_bStop(0),
      m_nMode(kWorkerModeNone),
      m_nResult(0),
      m_nMatchedIndex(-1),
#if LUMORA_CTRL_EDITION == LUMORA_CTRL_EDITION_MANAGER
      m_bTokenInfoMode(0),
#endif
      m_bOpened(0),
      m_SelectResponse{},
      m_nDeviceIndex(-1) {
  // Slot i is named by one letter written three times, so slot 0 is "aaa" and slot 2 is "ccc". The
  // array was zeroed above, which supplies the terminating NUL after the third character.
  for (int i = 0; i < kFingerSlotCount; ++i) {
    const char letter = static_cast<char>('a' + i);
    m_szSlotID[i][0] = m_szSlotID[i][1] = m_szSlotID[i][2] = letter;
  }
  // The result is dropped because a constructor cannot return it; callers learn the outcome from
  // isOpened().
  if constexpr (kEdition.opensAtConstruction) selectDevice(0);
}

// The worker is stopped before the sensor is deleted, because its body runs as a member of this
// object. Swapping the two steps could leave it with a freed sensor.
CCtrlOrvaneSensor::~CCtrlOrvaneSensor() {
  StopWorkerThread();
  delete m_pHidSensor;
  m_pHidSensor = nullptr;
  m_bOpened = 0;
  m_strMatchedID.clear();
}

// The mode is loaded once, so the test for none and the choice of code use the same value even if
// the worker changes it meanwhile. A busy flag without a mode counts as idle, and a mode other
// than enrolment is reported as identification.
int CCtrlOrvaneSensor::busyResult() const {
  if (m_bBusy.load() == 0) return 0;
  const int32_t mode = m_nMode.load();
  if (mode == kWorkerModeNone) return 0;
  return mode == kWorkerModeEnroll ? CTRL_ERR_ENROLL_IS_RUNNING : CTRL_ERR_IDENTIFY_IS_RUNNING;
}

int CCtrlOrvaneSensor::selectDevice(int n, const uint8_t* aid, int aidLength) {
  if (m_pHidSensor == nullptr || n < 0 || n >= m_pHidSensor->getDeviceCount()) return -1;
  // A repeated call for the same index skips opening, login and applet selection. This relies on
  // m_nDeviceIndex being set only after success and put back to -1 on failure, so that a failed
  // device is tried again.
  if constexpr (kEdition.reusesOpenDevice) {
    if (n == m_nDeviceIndex) return n;
  }
  if (!m_pHidSensor->Open(n)) {
    m_nDeviceIndex = -1;
    return -1;
  }
  // The information itself is thrown away; the exchange only shows whether the device answers.
  bool ok = readDeviceInfo(*m_pHidSensor) == 0;
#if LUMORA_CTRL_EDITION == LUMORA_CTRL_EDITION_MANAGER
  if (ok) {
    // The pages read the token-info mode as soon as they see the controller
    // opened, so the mode is decided first and the device marked open last.
    m_pHidSensor->Login();
    m_bTokenInfoMode = probeTokenInfoMode(*m_pHidSensor).infoMode;
    m_nDeviceIndex = n;
    m_bOpened = 1;
    return n;
  }
#endif
  if (ok) {
    m_bOpened = 1;
    m_pHidSensor->Login();  // the device answers every command without it
    // An aidLength of 0 is not an error here: no SELECT is sent and the device still counts as
    // selected.
    if constexpr (kEdition.selectOnOpen == SelectOnOpen::CallersApplet) {
      if (aidLength != 0) ok = selectApplet(aid, aidLength) == 0;
    } else if constexpr (kEdition.selectOnOpen == SelectOnOpen::TokenApplet) {
      ok = selectApplet() == 0;
    }
  }
  if (!ok) {
    plat::messageBox(kCheckUsbText, {}, plat::MB_OK);
    m_nDeviceIndex = -1;
    return -1;
  }
  m_nDeviceIndex = n;
  return n;
}

int CCtrlOrvaneSensor::UpdateDBUserInfo() {
  if (!isOpened()) return ECH_ERR_NOT_INITIALIZED;
  // Nothing of an earlier refresh survives a failed one.
  std::memset(m_szEnrolledID, 0, sizeof m_szEnrolledID);

  DatabaseInfo info;
  int result = readDatabaseInfo(*m_pHidSensor, info);
  if (result != 0) {
    stepLine("[STEP1] ERROR: UpdateDBUserInfo (error code:%s)\n", resultName(result));
    return result;
  }
  // The mirror counts one user fewer than the device reports: 4 becomes 3, and 0 stays 0 instead
  // of turning negative.
  m_nUserCount = info.users > 0 ? info.users - 1 : 0;
  m_nUserTemplateCount = info.templates;

  // The list is taken as the device sent it: bounded by the received length,
  // never assumed to be terminated.
  std::vector<char> list(kUserListCapacity);
  int listLength = 0;
  result = m_pHidSensor->GetUserList(list.data(), kUserListCapacity, &listLength);
  if (result != 0) {
    stepLine("[STEP2] ERROR: UpdateDBUserInfo (error code:%s)\n", resultName(result));
    return result;
  }
  // A negative length would become a huge size_t in the string_view below, and one above the
  // capacity would let it read past the vector. Both are clamped first.
  if (listLength < 0) listLength = 0;
  if (listLength > kUserListCapacity) listLength = kUserListCapacity;

  // Adding one undoes the subtraction above, so the entry left out of m_nUserCount is still read
  // from the list. The step line takes it off again to compare like with like.
  const int cells = fillEnrolledIds(std::string_view(list.data(), static_cast<size_t>(listLength)),
                                    m_nUserCount + 1, m_szEnrolledID);
  stepLine("[DBINFO] m_nUserCount: (%d/%d), m_nUserTemplateCount: %d\n", m_nUserCount,
           cells > 0 ? cells - 1 : 0, m_nUserTemplateCount);
  return 0;
}
