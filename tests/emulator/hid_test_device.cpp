/*
 * Exchanges HID reports with one emulated device on behalf of the emulator's tests. The
 * constructor asks for the report size, 64 or 512, and send and the default form of write build
 * their reports from it. A request is one write followed by one read; receive and send begin with
 * it and then read data-in reports (id 3) or write data-out reports (id 4). Failed transfers come
 * back as empty bytes, -1 or -112, and nothing is retried.
 */
#include "tests/emulator/hid_test_device.h"

#include <algorithm>
#include <sstream>

namespace emu_test {

Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  return out;
}

HidTestDevice::HidTestDevice(int slot) {
  const std::string path = "lumora-emu:" + std::to_string(slot);
  dev_ = hid_open_path(path.c_str());
  if (!dev_) return;
  uint8_t query[64] = {2, 0x03, 0x11, 0x00, 0x00};
  if (hid_write(dev_, query, sizeof query) != 64) return;
  uint8_t reply[64] = {};
  if (hid_read_timeout(dev_, reply, sizeof reply, 1000) <= 0) return;
  reportSize_ = reply[5] == 0 && reply[6] == 1 ? 64 : 512;
}

HidTestDevice::~HidTestDevice() {
  if (dev_) hid_close(dev_);
}

int HidTestDevice::write(const Bytes& bytes, size_t length, uint8_t reportId) {
  Bytes report(length ? length : static_cast<size_t>(reportSize_), 0);
  report[0] = reportId;
  // Byte 0 is taken by the report id, so input longer than the report minus one is cut.
  std::copy_n(bytes.begin(), std::min(bytes.size(), report.size() - 1), report.begin() + 1);
  return hid_write(dev_, report.data(), report.size());
}

Bytes HidTestDevice::read(int timeoutMs) {
  Bytes report(512, 0);
  const int n = hid_read_timeout(dev_, report.data(), report.size(), timeoutMs);
  if (n <= 0) return {};
  report.resize(static_cast<size_t>(n));
  return report;
}

Bytes HidTestDevice::request(const Bytes& bytes) {
  if (write(bytes) < 0) return {};
  return read();
}

Bytes HidTestDevice::receive(const Bytes& bytes, int8_t* status) {
  const Bytes reply = request(bytes);
  *status = reply.size() > 5 ? static_cast<int8_t>(reply[5]) : -112;
  if (reply.size() < 10 || reply[5] != 0) return {};
  const size_t total = (size_t(reply[6]) << 24) | (size_t(reply[7]) << 16) | (size_t(reply[8]) << 8) | reply[9];
  Bytes data;
  for (;;) {
    const Bytes chunk = read();
    if (chunk.size() < 6 || chunk[0] != 3 || chunk[1] != 5) {
      *status = -112;
      return {};
    }
    data.insert(data.end(), chunk.begin() + 6, chunk.end());
    if (chunk[3] & 0x40) break;
  }
  // The last report is padded with zeros: a 209-byte list arrives as four chunks of 58, or 232
  // bytes, and is cut back to the announced length.
  data.resize(std::min(total, data.size()));
  return data;
}

int8_t HidTestDevice::send(const Bytes& bytes, const Bytes& payload) {
  Bytes command = bytes;
  command.resize(std::max<size_t>(command.size(), 9), 0);
  const uint32_t n = static_cast<uint32_t>(payload.size());
  command[5] = n >> 24;
  command[6] = n >> 16;
  command[7] = n >> 8;
  command[8] = n;
  const Bytes reply = request(command);
  if (reply.size() < 6) return -112;
  if (reply[5] != 0) return static_cast<int8_t>(reply[5]);
  const size_t per = static_cast<size_t>(reportSize_) - 6;
  // Rounds up, so 1000 bytes at 58 each make 18 chunks. An empty payload still sends one, which
  // carries the last-chunk bit.
  const size_t chunks = std::max<size_t>(1, (payload.size() + per - 1) / per);
  for (size_t c = 0; c < chunks; ++c) {
    Bytes report(static_cast<size_t>(reportSize_), 0);
    report[0] = 4;
    report[1] = 6;
    // Byte 3 holds the high part of the chunk number plus 0x40 on the last one: chunk 17 of 0 to
    // 17 is sent as 40 11.
    report[3] = static_cast<uint8_t>((c >> 8) | (c + 1 == chunks ? 0x40 : 0));
    report[4] = static_cast<uint8_t>(c);
    const size_t from = c * per;
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(from), std::min(per, payload.size() - from), report.begin() + 6);
    if (hid_write(dev_, report.data(), report.size()) != reportSize_) return -112;
  }
  return 0;
}

}  // namespace emu_test
