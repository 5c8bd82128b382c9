// The token's user directory as the manager's pages keep it (the business
// entry and the three person entries, 76 bytes), read and written with the
// program's own controller over the information applet's channel: K1 from
// the card serial number and the directory master key, K2 from a fresh
// challenge, each block enciphered on its own, a 4-byte CBC-MAC.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "device/controller/ctrl_orvane_sensor.h"

namespace manager {

inline constexpr size_t kDirectoryRecordLength = 76;
inline constexpr size_t kBusinessEntryLength = 16;
inline constexpr size_t kPersonEntryLength = 20;
inline constexpr int kPersonCount = 3;

// Wiped when it goes (identity numbers are personal data).
class DirectoryRecord {
 public:
  DirectoryRecord() { fill('0'); }
  ~DirectoryRecord();
  DirectoryRecord(const DirectoryRecord&) = delete;
  DirectoryRecord& operator=(const DirectoryRecord&) = delete;

  void fill(uint8_t value) { bytes_.fill(value); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  const uint8_t* business() const { return bytes_.data(); }
  const uint8_t* person(int k) const { return bytes_.data() + kBusinessEntryLength + k * kPersonEntryLength; }

 private:
  std::array<uint8_t, kDirectoryRecordLength> bytes_{};
};

// Reads the directory into `record`: 0, or 1 when a step fails (the record
// is then left as it was). A directory without a present business entry is
// kept as empty: every byte '0', the four status bytes 'X'. `selectFailed`,
// when given, tells whether the information applet's selection itself
// failed.
int readTokenDirectory(CCtrlOrvaneSensor& controller, DirectoryRecord& record, bool* selectFailed = nullptr);

// Writes `record` back with every key index '0' (after a token reset): 0
// when the token took it, 1 for a failed step or status word, or the
// transport failure of the write command. Nothing is written unless the
// card serial number and a fresh challenge were read.
int writeResetDirectory(CCtrlOrvaneSensor& controller, const DirectoryRecord& record);

}  // namespace manager
