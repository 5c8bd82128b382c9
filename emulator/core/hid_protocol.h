// The device's side of the HID report layout: report ids, packet types and
// the result codes the emulated device answers with.
#pragma once
#include <cstddef>
#include <cstdint>

namespace emu {

constexpr uint16_t kVendorId = 0x3A7E;

// Byte 0 of every report.
constexpr uint8_t kIdCommand = 2;
constexpr uint8_t kIdReply = 1;
constexpr uint8_t kIdDataIn = 3;
constexpr uint8_t kIdDataOut = 4;

// Byte 1.
constexpr uint8_t kPacCmd = 1;
constexpr uint8_t kPacSet = 2;
constexpr uint8_t kPacGet = 3;
constexpr uint8_t kPacDataIn = 5;
constexpr uint8_t kPacDataOut = 6;
constexpr uint8_t kPacEcho = 0x80;

// Byte 3 of a data report: the last chunk.
constexpr uint8_t kLastChunk = 0x40;

constexpr size_t kHeaderBytes = 6;  // payload of a data report starts here

// Result codes (signed; sent as their unsigned byte).
namespace rc {
constexpr int8_t kSuccess = 0;
constexpr int8_t kInvalidParam = -3;
constexpr int8_t kUnsupported = -4;
constexpr int8_t kDataOverflow = -16;
constexpr int8_t kInvalidId = -30;
constexpr int8_t kInvalidTemplate = -35;
constexpr int8_t kUserExists = -36;
constexpr int8_t kNoEnrolledUser = -37;
constexpr int8_t kCaptureTimeout = -40;
constexpr int8_t kIsCapturing = -41;
constexpr int8_t kBufferNotReady = -42;
constexpr int8_t kFakeFinger = -43;
constexpr int8_t kCaptureNotRunning = -45;
constexpr int8_t kCaptureAborted = -47;
constexpr int8_t kExtractionFailed = -60;
constexpr int8_t kNoEnrolledData = -67;
constexpr int8_t kIdentifyNotMatched = -73;
constexpr int8_t kDbUserFull = -81;
}  // namespace rc

// Report sizes the device can have.
constexpr bool validReportSize(int size) { return size == 64 || size == 512; }

// Product ids the host searches for.
constexpr bool knownProduct(unsigned pid) {
  return pid == 0x0420 || pid == 0x0421 || pid == 0x0422 || pid == 0x0441 || pid == 0x0450;
}

inline uint32_t readBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void writeBe32(uint8_t* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}

}  // namespace emu
