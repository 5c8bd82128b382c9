// COrvaneHidControl: finds the token device among the attached HID devices
// (vendor 0x3A7E, five product ids), opens the n-th one, writes and reads
// single reports, and closes it. First base of COrvaneHidSensor.
#pragma once
#include <cstdint>
#include <mutex>

#include "device/hid/hid_protocol.h"
#include "device/hid/hidapi_session.h"

struct hid_device_;

class COrvaneHidControl {
 public:
  // Product ids in the order they are searched.
  static constexpr uint16_t kProductIds[] = {0x0420, 0x0421, 0x0422, 0x0441, 0x0450};
  static constexpr int kPathCapacity = 256;

  COrvaneHidControl();
  virtual ~COrvaneHidControl();
  COrvaneHidControl(const COrvaneHidControl&) = delete;
  COrvaneHidControl& operator=(const COrvaneHidControl&) = delete;

  // Slot 0: opens the n-th device of the first product id that has any.
  // 1 opened, 0 not.
  virtual int Open(int n);
  // Slots 1 and 2: the I/O thread of a sensor; nothing in the base.
  virtual void StartIoThread() {}
  virtual void StopIoThread() {}

  // 1 when the n-th device of `productId` was opened, 0 when its open failed
  // or there is no device of that id, else the number of devices of that id.
  int FindDevice(uint16_t productId, int n);
  void Close();
  // Devices of one product id attached now.
  static int CountDevices(uint16_t productId);

  // CTRL_RESULT: -114 without a handle, -118 on an error or short write.
  int WriteReport(const uint8_t* report, int length, int* written);
  // hidapi's read with a time-out in clock milliseconds (0 polls): bytes
  // read, 0 when nothing arrived, -1 on an error or without a handle.
  int ReadReport(uint8_t* buffer, int length, int timeoutMs);

  int GetDeviceIndex() const { return m_nDeviceIndex; }
  uint16_t GetProductId() const { return m_wProductId; }
  uint16_t GetVendorId() const { return m_wVendorId; }
  bool IsDeviceOpen() const { return m_hDevice != nullptr; }
  const char* GetDevicePath() const { return m_szDevicePath; }

 protected:
  int m_nDeviceIndex = -1;
  uint16_t m_wProductId = 0;
  uint16_t m_wVendorId = 0;
  int m_bOpened = 0;       // 1 while open, or after an attempt whose open by path failed
  int m_bOpenFailed = 0;   // 1 when the last open by path failed, and after Close
  char m_szDevicePath[kPathCapacity] = {};
  hid_device_* m_hDevice = nullptr;
  // Open, Close and the I/O thread's start and stop may be reached from two
  // threads at once (a caller whose wait timed out, a second-channel caller).
  std::recursive_mutex m_lifecycleMutex;

 private:
  HidapiUser m_hidapi;  // keeps hidapi initialised while this object lives
};
