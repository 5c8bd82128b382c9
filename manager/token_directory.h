// The token's user directory as the manager's pages read and write it, over
// the information applet's channel through the program's own controller:
// the record is the business entry and the three person entries (the
// directory's bytes 0..75).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "device/controller/ctrl_orvane_sensor.h"

namespace manager {

inline constexpr size_t kDirectoryRecordLength = 76;
using DirectoryRecord = std::array<uint8_t, kDirectoryRecordLength>;

// 0 when the directory was read into `record`, 1 otherwise (record then
// untouched). A directory without a present business entry is read as all
// '0' with the four entry statuses 'X'.
int readTokenDirectory(CCtrlOrvaneSensor& controller, DirectoryRecord& record);

// Writes `record` back with every key index '0' (what a token reset
// leaves): 0 when the token accepted it, 1 for a failed step or status word,
// or the transport failure of the write itself. `record` gets the reset key
// indexes.
int writeResetDirectory(CCtrlOrvaneSensor& controller, DirectoryRecord& record);

}  // namespace manager
