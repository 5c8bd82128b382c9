// CCtrlOrvaneSensor: the per-device sensor controller. It owns one
// COrvaneHidSensor, opens a device, logs in to the sensor, selects an applet
// on the secure element, mirrors the device's user database as twelve
// fingerprint slots, runs enrolment and identification in a worker thread,
// deletes fingerprints, powers the secure element, resets the token applet
// and passes ready-made APDUs.
//
// One object may be created by one library and driven by another (the token
// control library hands its controller to the fingerprint login library), so
// the member list below is a shared layout: names, order and widths must stay
// as they are, and no virtual function or base class may be added.
//
// Editions (static archives; link exactly one, it brings the matching HID
// archive and the PUBLIC LUMORA_CTRL_EDITION definition):
//   lumora_ctrl_sensorlink    SensorLink.so             (HID current edition)
//   lumora_ctrl_paxel         LumoraPaxelManager.so     (HID current edition)
//   lumora_ctrl_fplogin       LumoraTokenAuth.so        (HID earlier edition)
//   lumora_ctrl_tokenctl      LumoraControl.so          (HID earlier edition)
//   lumora_ctrl_manager       LumoraTokenManager        (HID earlier edition)
// The fingerprint login edition builds only the worker and the fingerprint
// operations (no applet, token or secure-element operations); the secure
// element operations exist in the two current editions; ProbeTokenInfoApplet
// and ChangePin only in the manager's.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/controller/ctrl_edition.h"
#include "device/controller/worker_handle.h"

class COrvaneHidSensor;

// Worker modes (m_nMode).
inline constexpr int32_t kWorkerModeNone = 0;
inline constexpr int32_t kWorkerModeEnroll = 2;
inline constexpr int32_t kWorkerModeIdentify = 4;

inline constexpr int kFingerSlotCount = 12;     // "aaa" .. "lll"
inline constexpr int kEnrolledIdCells = 14;     // ids kept from one refresh
inline constexpr int kUserIdCellSize = 32;      // 31 characters and a NUL
inline constexpr int kTokenInfoSize = 94;       // TokenInfoData
inline constexpr int kSelectResponseSize = 64;
inline constexpr uint8_t kFingerSlotAll = 0xFF; // FP_Erase_NoWait: every user

class CCtrlOrvaneSensor {
 public:
  CCtrlOrvaneSensor();
  ~CCtrlOrvaneSensor();
  CCtrlOrvaneSensor(const CCtrlOrvaneSensor&) = delete;
  CCtrlOrvaneSensor& operator=(const CCtrlOrvaneSensor&) = delete;

  // Opens HID device n, reads its information, logs in to the sensor and
  // selects the edition's applet (the caller's identifier in the device
  // controller library, the token applet in the token control library, none
  // in the manager's). Returns n, or -1.
  int selectDevice(int n = 0, const uint8_t* aid = nullptr, int aidLength = 0);
  // SELECT by name; the token control and manager editions ignore the
  // arguments and select the token applet, then read TokenInfoData.
  int selectApplet(const uint8_t* aid = nullptr, int aidLength = 0);
  // Refreshes the user-database mirror (counts and enrolled ids).
  int UpdateDBUserInfo();

  int FP_GetInformation(int* maxUsers, int* templateCount);
  int FP_CheckID(int fingerSlot);
  int FP_GetState(uint8_t* mode, uint8_t* state);
  int FP_Erase(int fingerSlot);
  int FP_DeleteAllFP();
  int FP_Enroll();
  int FP_Certify();
  int FP_EnrollResult(uint8_t* fingerSlot);
  int FP_CertifyResult(uint8_t* fingerSlot, uint8_t* mode);
  int FP_Cancel();

  // 1 started, 0 not, -114 not opened.
  int StartWorkerThread(int32_t mode);
  void StopWorkerThread();

  int resetToken();
  // Ready-made APDU. *replyLength holds the reply buffer's capacity on entry
  // and the number of data bytes copied on return. 0 or -110.
  int TK_Tranceive(const uint8_t* apdu, int apduLength, uint8_t* reply, int* replyLength,
                   uint16_t* statusWord);

  int SE_PowerOn();
  int PowerOffSE();
  // The pointer stays valid until the next receive on this controller's sensor.
  int GetAnswerToResetSE(uint8_t** answer, int* answerLength);

  // Manager edition only.
  int ProbeTokenInfoApplet();
  int ChangePin(const uint8_t* oldPin, int oldLength, const uint8_t* newPin);

  // True when the controller has a sensor object and an opened device.
  bool isOpened() const { return m_pHidSensor != nullptr && m_bOpened != 0; }
  // The -76/-78 answer of an operation refused while the worker runs, else 0.
  int busyResult() const;

  // The worker's body; runs on the worker thread.
  void WorkerThreadProc();

  // ---- shared layout: do not reorder ----
  COrvaneHidSensor* m_pHidSensor;
  uint8_t m_TokenInfo[kTokenInfoSize];
  char m_szSlotID[kFingerSlotCount][kUserIdCellSize];
  char m_szEnrolledID[kEnrolledIdCells][kUserIdCellSize];
  int32_t m_nMaxUser;
  int32_t m_nUserCount;
  int32_t m_nUserTemplateCount;
  std::atomic<int32_t> m_bBusy;
  std::atomic<int32_t> m_bStop;
  lumora::ctrl::WorkerThreadHandle m_hThread;
  std::atomic<int32_t> m_nMode;
  std::atomic<uint8_t> m_nResult;
  std::atomic<int32_t> m_nMatchedIndex;
  lumora::ctrl::MatchedUserId m_strMatchedID;
#if LUMORA_CTRL_EDITION == LUMORA_CTRL_EDITION_MANAGER
  int32_t m_bTokenInfoMode;
#endif
  int32_t m_bOpened;
  uint8_t m_SelectResponse[kSelectResponseSize];
  int32_t m_nDeviceIndex;
};
