// COrvaneHidSensor: the protocol engine of one open token device. It sizes
// the reports when the device is opened, owns the report buffers and three
// growable data buffers, runs one I/O thread per open device and executes
// one request at a time as a transaction (command, reply, optional data-in or
// data-out phase, optional polling, and a second channel that may send a stop
// while a long operation is polled). On top sit the device operations: sensor
// login, device information, the user database, capture stop, and the APDU
// tunnel to the secure element.
//
// One source serves both HID editions; see hid_edition.h for what differs.
// The object's layout is the same in both.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "device/hid/ctrl_result.h"
#include "device/hid/growable_buffer.h"
#include "device/hid/hid_command_descriptor.h"
#include "device/hid/hid_protocol.h"
#include "device/hid/orvane_hid_control.h"
#include "device/hid/orvane_hid_parser.h"
#include "platform/apdu_secrets.h"
#include "platform/secure.h"

class COrvaneHidSensor : public COrvaneHidControl, public COrvaneHidParser {
 public:
  static constexpr int kDefaultTimeoutMs = 300000;
  // Replies of the secure element and the answer-to-reset are received here.
  static constexpr int kReplyBufferSize = 4 * 1024 * 1024;
  static constexpr int kUserListCapacity = 17000;
  static constexpr int kUserIdBytes = 16;
  // A wait without limit.
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  // State word values.
  enum State : int {
    kIdle = 0,
    kCommand = 1,
    kCommandDataIn = 2,
    kDataOut = 3,
    kWriteThenPoll = 4,
    kPolling = 5,
    kSecondChannel = 6,
    kStopThread = 7,
  };

  COrvaneHidSensor();
  ~COrvaneHidSensor() override;

  // --- engine -------------------------------------------------------------
  // Slot 0: opens the n-th device and sizes reports and buffers; 1 or 0.
  int Open(int n) override;
  void StartIoThread() override;
  void StopIoThread() override;

  // Runs a prepared request; `buffer` is both parameter source and reply or
  // data destination, `length` its size. CTRL_RESULT.
  virtual int SendCommand(HidCommandId id, uint8_t* buffer, int length, int* outLength);
  virtual int SendRawCommand(uint8_t type, uint8_t code, uint16_t subCode, const uint8_t* paramBlock,
                             const uint8_t* source, int sourceLength, uint8_t* destination,
                             int destinationLength, int* outLength, bool secondChannel,
                             bool writeThenPoll, bool noTimeLimit);
  virtual int SendRawCommandEx(uint8_t type, uint8_t code, uint8_t subCodeHigh, uint8_t subCodeLow,
                               const uint8_t* paramBlock, const uint8_t* source, int sourceLength,
                               uint8_t* destination, int destinationLength, int* outLength,
                               bool secondChannel, bool writeThenPoll, bool noTimeLimit);
  // Bytes 1..63 of the last reply report.
  virtual std::array<uint8_t, 63> GetLastResponse() const;
  virtual int GetTimeout() const;
  virtual void SetTimeout(int milliseconds);

  // Grows buffers B, C and A to at least `size` bytes.
  void ReserveDataBuffers(int size);
  // Waits for the state word to reach idle (or polling, with `stopAtPolling`)
  // polling every 10 ms; on a time-out closes the device and returns 0.
  int WaitIdle(uint32_t milliseconds, bool stopAtPolling);
  int Transact(const HidCommandDescriptor* descriptor, const uint8_t* source, int sourceLength,
               uint8_t* destination, int destinationLength, int* outLength, bool receiveData,
               bool sendData, bool copyReply, bool secondChannel, bool writeThenPoll,
               bool noTimeLimit);
  void JoinIoThread();

  // Number of attached devices over the five product ids.
  static int getDeviceCount();

  // A send-data command (PAC_CMD CMT_SEND_DATA with the sub-code) whose
  // data-out phase carries `data`; the data-in report buffer is cleared
  // first. Used for the APDU tunnel and the secure element's power.
  int SendDataOut(uint16_t subCode, const uint8_t* data, int length);

  // --- device operations -------------------------------------------------
  // Logs in with the settings' sensor user id and password.
  int Login();
  // Outputs: a and b at least 17 bytes, c and d at least 9, version at least
  // 32; any may be null. Returns the result of the version query.
  int GetDeviceInfo(char* textA, char* textB, char* textC, char* textD, char* version, int* flag);
  // The comma-separated user ids; at most min(17000, capacity) bytes, a NUL
  // added when there is room. A longer list: -117, nothing copied.
  int GetUserList(char* destination, int destinationCapacity, int* outLength);
  int AddUser(const char* userId, const char* secondText);
  int DeleteUser(const char* userId);
  int DeleteAllUsers();
  int EnrollLastExtractedData(uint8_t lowNibble, uint8_t highNibble, const char* userId, uint16_t value);
  // The matched id, at most 16 bytes and always NUL-terminated within
  // `userIdCapacity` (17 holds every id); either output may be null.
  int IdentifyLastTemplate(char* userId, int userIdCapacity, uint8_t* value);
  int GetLastStatus(uint8_t* value);
  int GetLFDLevel(uint8_t* level);
  int SetLFDLevel(uint8_t level);
  int ResetData(bool flag);
  int StopCapture();
  // Data-in phase into buffer A; on 0 or -48 hands out A and the length.
  // Sub-code 99 fetches an APDU reply, 100 the answer-to-reset (the earlier
  // edition always asks for 99).
  int ReceiveData(uint8_t subCode, uint8_t** outPointer, int* outLength);
  // The APDU tunnel. The reply pointer points into buffer A and stays valid
  // until the next receive on this sensor. The current edition appends 00
  // to the APDU and hands out the reply length without SW1 SW2; the earlier
  // edition sends the APDU as built and includes them.
  int TransmitAPDU(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t lc, const uint8_t* data,
                   int dataLength, uint8_t** outReply, int* outReplyLength, uint16_t* outStatusWord);
  // Sends a ready-made APDU unchanged. `outStatusWord` may be null (the
  // earlier edition has none).
  int TransmitRawAPDU(const uint8_t* apdu, int apduLength, uint8_t** outReply, int* outReplyLength,
                      uint16_t* outStatusWord = nullptr);
  // Both APDU calls take short APDUs only: the header, then either nothing,
  // Le, Lc and exactly Lc data bytes, or those and Le; anything else is
  // refused with -117 before it is sent. TransmitAPDU takes the header
  // fields with a data length of 0 to 255 that, when not 0, Lc must equal.
  static bool IsShortApdu(const uint8_t* apdu, int length);
  // Zeroes the reply buffer once the caller has taken its copy of a reply.
  void WipeReceivedData();

  // --- state for callers -----------------------------------------------------
  int GetReportSize() const { return m_nReportSize; }
  int GetSensorKind() const { return m_nSensorKind; }
  int GetState() const { return m_nState.load(); }
  bool IsIoThreadRunning() const { return m_bIoThreadRunning.load() != 0; }
  const char* GetVersionText() const { return m_szVersion; }
  const char* GetIdentification(int i) const;  // 0..3
  int GetSmallImageWidth() const { return m_nSmallWidth; }
  int GetSmallImageHeight() const { return m_nSmallHeight; }
  int GetLargeImageWidth() const { return m_nLargeWidth; }
  int GetLargeImageHeight() const { return m_nLargeHeight; }

 private:
  void IoThreadProc();
  void IoThreadLoop();
  void DrainReplies(uint8_t* buffer);
  // Reads one report into `buffer` within `clockMs`, in short slices so a
  // stop request is seen; 1 a full report, 0 none in time or stopped, -1 the
  // device failed (gone).
  int ReadWithin(uint8_t* buffer, uint64_t clockMs);
  void RunCommand();
  void RunCommandDataIn();
  void RunDataOut();
  void RunWriteThenPoll();
  void PollOnce();
  void RunSecondChannel();
  void FinishPrimary(int lastOperation);
  bool SubmitPrimary(int state);
  bool AbsorbPolledReply(const uint8_t* report, int length);
  void WriteDataOutChunks();
  void SizeReports();
  void AllocateReportBuffers();

  int m_nReportSize = HidPacket::kLargeReport;
  std::atomic<int> m_nState{kIdle};
  std::atomic<int> m_nLastOperation{0};
  int m_nSensorKind = -1;
  std::atomic<int> m_nTimeout{kDefaultTimeoutMs};
  char m_szVersion[32] = {};
  uint8_t* m_pDataIn = nullptr;   // into buffer B
  uint8_t* m_pDataOut = nullptr;  // into buffer C
  size_t m_nDataInCapacity = 0;
  size_t m_nDataOutCapacity = 0;
  std::atomic<int> m_nDataOutLength{0};
  std::atomic<int> m_nDataInLength{0};
  std::atomic<int8_t> m_nResult{0};
  std::atomic<int8_t> m_nSecondResult{0};
  // True when the reply buffer holds the reply of the last primary request
  // (not a stale or stray report).
  std::atomic<bool> m_bReplyMatched{false};
  // A write-then-poll request is outstanding (owned by the I/O thread).
  std::atomic<bool> m_bPolling{false};
  std::atomic<int> m_bIoThreadRunning{0};
  // Asked to end the I/O thread; apart from the state word, which the I/O
  // thread itself writes and could overwrite a stop.
  std::atomic<bool> m_bStopRequested{false};
  // Counts finished second-channel requests, so their caller knows its own
  // request is done even when the state word passes through idle.
  std::atomic<uint32_t> m_nSecondDone{0};
  int m_nSmallWidth = 0;
  int m_nSmallHeight = 0;
  int m_nLargeWidth = 0;
  int m_nLargeHeight = 0;
  plat::SecureBytes m_command;
  plat::SecureBytes m_secondCommand;
  plat::SecureBytes m_reply;
  plat::SecureBytes m_secondReply;
  plat::SecureBytes m_dataInReport;
  plat::SecureBytes m_dataOutReport;
  char m_szIdentification[4][17] = {};
  GrowableBuffer m_bufferA;  // APDU replies, answer-to-reset
  GrowableBuffer m_bufferB;  // data in
  GrowableBuffer m_bufferC;  // data out
  plat::ApduSecrecyTracker m_apduSecrecy;  // what the reply dump withholds
  std::thread m_ioThread;
};
