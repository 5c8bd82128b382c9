// A hidapi stand-in for the HID fuzzers, linked in place of the library: two
// devices (64- and 512-byte reports) whose replies come from the fuzz input.
//
// Script: a row of batches. Each report the host writes (the report-size
// query apart, which the stand-in answers itself) releases the next batch
// for reading: a count byte K, then K reports, each a length byte L and L
// bytes (report id first), padded with zeros to the report size, or read
// as they are (short reads) when K has bit 7 set (the count is K & 0x7F).
// L 0xFE stands for a read that fails (the device is gone); L 0xFD, then
// a length byte and the report, for a device that sends that report again
// and again from then on (outside noFlood). A read with nothing
// released waits in vain (0); once the script is used up, or after many
// reads in vain in a row, reads fail, so no wait of the engine outlasts the
// input.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzzhid {

constexpr uint8_t kReadFails = 0xFE;
constexpr uint8_t kShortReads = 0x80;
constexpr uint8_t kFlood = 0xFD;

// Starts a new script for both devices; the previous one is dropped.
void setScript(const uint8_t* data, size_t size);
// While `on`, no flood: a flood ends and a flood report is read once (a
// capture without time limit waits as long as the device talks, by design).
void noFlood(bool on);

}  // namespace fuzzhid
