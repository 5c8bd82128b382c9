// Binds the exports of a built device controller library (SensorLink.so or
// LumoraPaxelManager.so) by name, as its callers do.
#pragma once
#include <string>

#include "device/controller/sensorlink_exports.h"
#include "platform/dynload.h"

struct SensorLinkBinding {
  plat::Library library;
  sensorlink::SelectDeviceFn selectDevice = nullptr;
  sensorlink::SelectAppletFn selectApplet = nullptr;
  sensorlink::GetDeviceCountFn getDeviceCount = nullptr;
  sensorlink::GetInstanceFn getOrvaneSensorCtrlInstance = nullptr;
  sensorlink::SendApduExFn sendAPDUEx = nullptr;
  sensorlink::SendApduFn sendAPDU = nullptr;
  sensorlink::SlotFn resetToken = nullptr;
  sensorlink::GetAnswerToResetFn GetAnswerToReset = nullptr;
  sensorlink::SlotFn resetSE = nullptr;
  sensorlink::GetInformationFn FP_GetInformation = nullptr;
  sensorlink::SlotIntFn FP_CheckID = nullptr;
  sensorlink::SlotFn FP_Enroll = nullptr;
  sensorlink::EnrollResultFn FP_EnrollResult = nullptr;
  sensorlink::SlotFn FP_Certify = nullptr;
  sensorlink::CertifyResultFn FP_CertifyResult = nullptr;
  sensorlink::GetStateFn FP_GetState = nullptr;
  sensorlink::SlotFn FP_Cancel = nullptr;
  sensorlink::SlotFn FP_EraseResult = nullptr;
  sensorlink::SlotIntFn FP_Erase_NoWait = nullptr;
  sensorlink::SetCaptureTimeoutFn setCaptureTimeout = nullptr;  // SensorLink.so only

  // Loads `path` and binds every name; `missing` lists the names not found.
  bool load(const std::string& path, std::string* missing);

  // The deliverable's path in the build's output folder ($LUMORA_OUT).
  static std::string deliverablePath(const std::string& fileName);
};

// The 19 names both builds export, and the one only SensorLink.so has.
extern const char* const kCommonExportNames[19];
inline constexpr const char* kCaptureTimeoutExportName = "setCaptureTimeout";
