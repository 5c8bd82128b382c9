// Power and answer-to-reset of the secure element (current HID edition).
#include "device/controller/ctrl_hid.h"
#include "device/controller/ctrl_orvane_sensor.h"
#include "device/controller/ctrl_print.h"

using namespace lumora::ctrl;

namespace {
constexpr uint8_t kPowerOn = 0x01;
constexpr uint8_t kPowerOff = 0x02;
constexpr int kAnswerToResetSubCode = 100;
}  // namespace

// Requires only the sensor object, not an opened device, so m_bOpened is not consulted and an
// unopened device shows up as the error of the exchange itself.
int CCtrlOrvaneSensor::SE_PowerOn() {
  if (m_pHidSensor == nullptr) return ECH_ERR_NOT_INITIALIZED;
  const int result = powerSecureElement(*m_pHidSensor, kPowerOn);
  if (result != 0) stepLine("[STEP1] ERROR: SE_PowerOn (error code:%s)\n", resultName(result));
  return result;
}

int CCtrlOrvaneSensor::PowerOffSE() {
  if (m_pHidSensor == nullptr) return ECH_ERR_NOT_INITIALIZED;
  const int result = powerSecureElement(*m_pHidSensor, kPowerOff);
  if (result != 0) stepLine("[STEP1] ERROR: PowerOffSE (error code:%s)\n", resultName(result));
  return result;
}

int CCtrlOrvaneSensor::GetAnswerToResetSE(uint8_t** answer, int* answerLength) {
  if (m_pHidSensor == nullptr) return ECH_ERR_NOT_INITIALIZED;
  uint8_t* received = nullptr;
  int length = 0;
  const int result = m_pHidSensor->ReceiveData(kAnswerToResetSubCode, &received, &length);
  // The outputs are written whenever a buffer came back, even if result is an error. Without one
  // they keep the caller's old values, so callers should initialise both and check the return
  // value first.
  if (received != nullptr) {
    if (answer != nullptr) *answer = received;
    if (answerLength != nullptr) *answerLength = length;
  }
  if (result != 0) {
    // The length is logged along with the error, since it shows whether the failed exchange still
    // reported some bytes.
    stepLine("[STEP2] ERROR: GetAnswerToResetSE (error code:%s)(ret size:%d)\n", resultName(result),
             length);
  }
  return result;
}
