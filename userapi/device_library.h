// The device controller library (SensorLink.so) as this library binds it:
// loaded from the library's own folder at bioOpenin (a failed load is tried
// again by the next bioOpenin), its 18 entries looked up again each time,
// always device slot 0. A call whose entry is missing answers kUnbound
// instead of going through a null pointer.
#pragma once
#include <cstdint>
#include <string>

#include "device/controller/sensorlink_exports.h"
#include "platform/dynload.h"

namespace userapi {

// The fingerprint calls of the prompt; the library binding implements them,
// tests fake them.
class FingerDevice {
 public:
  // The finger slot certifyResult names when the last verification matched
  // no enrolled finger.
  static constexpr uint8_t kNoMatchSlot = 0xFF;

  virtual ~FingerDevice() = default;
  virtual int certify() = 0;
  virtual int getState(uint8_t* mode, uint8_t* state) = 0;
  virtual int certifyResult(uint8_t* fingerSlot, uint8_t* state) = 0;
  virtual int cancel() = 0;
};

class DeviceLibrary final : public FingerDevice {
 public:
  static constexpr int kUnbound = -117;  // as the library answers a call it cannot serve
  static constexpr const char* kFileName = "SensorLink.dll";

  // Loads the library beside the module containing `moduleAddress` unless it
  // is loaded, then binds the names. False when it cannot be loaded or when
  // an entry this library calls is missing (`problem` says which).
  bool load(const void* moduleAddress, std::string* problem);
  // Loaded and every entry this library calls is bound.
  bool ready() const { return ready_; }
  bool loaded() const { return library_.loaded(); }

  int getDeviceCount();
  int selectDevice();
  int selectApplet(const uint8_t* aid, int length);
  int sendApdu(const uint8_t* apdu, int length, uint8_t* reply, int* replyLength, uint16_t* sw);
  bool hasCaptureTimeout() const { return setCaptureTimeout_ != nullptr; }
  int setCaptureTimeout(unsigned ms);

  int certify() override;
  int getState(uint8_t* mode, uint8_t* state) override;
  int certifyResult(uint8_t* fingerSlot, uint8_t* state) override;
  int cancel() override;

 private:
  static constexpr int kSlot = 0;

  plat::Library library_;
  bool ready_ = false;
  sensorlink::GetDeviceCountFn getDeviceCount_ = nullptr;
  sensorlink::SelectDeviceFn selectDevice_ = nullptr;
  sensorlink::SelectAppletFn selectApplet_ = nullptr;
  sensorlink::SendApduFn sendApdu_ = nullptr;
  sensorlink::SendApduExFn sendApduEx_ = nullptr;
  sensorlink::GetAnswerToResetFn getAnswerToReset_ = nullptr;
  sensorlink::SlotFn resetSE_ = nullptr;
  sensorlink::SetCaptureTimeoutFn setCaptureTimeout_ = nullptr;
  sensorlink::GetInformationFn getInformation_ = nullptr;
  sensorlink::SlotIntFn checkId_ = nullptr;
  sensorlink::SlotFn cancel_ = nullptr;
  sensorlink::GetStateFn getState_ = nullptr;
  sensorlink::SlotFn enroll_ = nullptr;
  sensorlink::SlotFn certify_ = nullptr;
  sensorlink::EnrollResultFn enrollResult_ = nullptr;
  sensorlink::CertifyResultFn certifyResult_ = nullptr;
  sensorlink::SlotFn eraseResult_ = nullptr;
  sensorlink::SlotIntFn eraseNoWait_ = nullptr;
};

}  // namespace userapi
