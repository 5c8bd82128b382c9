/*
 * Emulates tokens in memory so that the token-control code can run without hardware. The factory
 * builds a FakeTokenDevice over the installed endpoints, and each raw APDU goes through the open
 * endpoint to an applet, which logs it, lets a test override the answer and otherwise works on its
 * files and data objects. Fingerprint login is replaced by counting stubs. The installed endpoints
 * and the stubs' counters are globals shared by the whole test program, so call resetLibrary
 * between tests and install devices before the controller is built.
 */
#include "fake_applet.h"

#include <algorithm>
#include <stdexcept>

#include "tokenctl/fingerprint_login.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/token_records.h"

namespace tokenctl_test {

int gLoginCalls = 0;
int gLogoutCalls = 0;
int gLoginResult = 0;
void* gLoginController = nullptr;

namespace {
std::vector<Endpoint> gEndpoints;
FakeTokenDevice* gDevice = nullptr;

std::unique_ptr<tokenctl::TokenDevice> makeFake() {
  auto device = std::make_unique<FakeTokenDevice>(gEndpoints);
  // A borrowed pointer: the caller owns the device, so read it through currentFakeDevice, which
  // first checks that a controller exists.
  gDevice = device.get();
  device->selectDevice(0);  // the controller opens device 0 when it is built
  return device;
}

int32_t fakeLogin(void* controller) {
  ++gLoginCalls;
  gLoginController = controller;
  return gLoginResult;
}
int32_t fakeLogout() {
  ++gLogoutCalls;
  return 0;
}

Bytes sw(uint8_t sw1, uint8_t sw2) { return Bytes{sw1, sw2}; }
}  // namespace

// Non-hex characters are skipped, so spaces may separate bytes; an odd last digit is dropped: "D4
// 10 6" gives D4 10.
Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Slot i owns files 4i+1 to 4i+4 and objects 0x41+i and 0x51+i, so slot 6 ends at file 28. These
// sizes are limits, since later writes never resize a file.
FakeApplet::FakeApplet() : fci(27, 0) {
  fci[19] = 4;
  fci[20] = 7;
  fci[23] = 0x10;
  for (int i = 0; i < 7; ++i) {
    files[static_cast<uint8_t>(4 * i + 1)] = Bytes(365, 0xEE);
    files[static_cast<uint8_t>(4 * i + 2)] = Bytes(64, 0xEE);
    files[static_cast<uint8_t>(4 * i + 3)] = Bytes(2100, 0);
    files[static_cast<uint8_t>(4 * i + 4)] = Bytes(262, 0);
    objects[static_cast<uint8_t>(0x41 + i)] = Bytes(20, 0);
    objects[static_cast<uint8_t>(0x51 + i)] = Bytes(2, 0);
  }
  objects[0x91] = Bytes(8, 0);
  objects[0x92] = Bytes{0};
  setName("TOKEN");
}

void FakeApplet::setName(const std::string& name) {
  Bytes info(94, 0);
  std::fill(info.begin(), info.begin() + 32, ' ');
  std::copy(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 32)), info.begin());
  objects[0x11] = info;
}

// Puts a certificate in place without APDUs or log entries. The slot must be 0 to 6 and the data
// at most 2100 bytes, as the copy does not check. The length is stored high byte first: 1500
// becomes 05 DC.
void FakeApplet::preloadCertificate(int slot, const Bytes& der, uint8_t kind) {
  Bytes& file = files[static_cast<uint8_t>(4 * slot + 3)];
  std::copy(der.begin(), der.end(), file.begin());
  objects[static_cast<uint8_t>(0x51 + slot)] = Bytes{static_cast<uint8_t>(der.size() >> 8), static_cast<uint8_t>(der.size())};
  Bytes& list = objects[0x91];
  // Entry 0 counts the used slots, so loading a slot again must not raise it.
  if (list[static_cast<size_t>(slot + 1)] == 0) ++list[0];
  list[static_cast<size_t>(slot + 1)] = kind;
}

Bytes FakeApplet::transmit(const Bytes& apdu) {
  log.push_back(apdu);
  // A forced answer skips the applet entirely, leaving pending response data and the selected file
  // as they were.
  if (override) {
    if (std::optional<Bytes> forced = override(apdu)) return *forced;
  }
  if (apdu.size() >= 2 && apdu[1] == 0xC0) {
    if (pending_.empty()) return sw(0x69, 0x85);
    size_t le = apdu.size() > 4 && apdu[4] != 0 ? apdu[4] : 256;
    size_t n = std::min(le, pending_.size());
    Bytes out(pending_.begin(), pending_.begin() + static_cast<long>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    if (pending_.empty()) {
      out.push_back(0x90);
      out.push_back(0x00);
    } else {
      out.push_back(0x61);
      out.push_back(static_cast<uint8_t>(std::min<size_t>(pending_.size(), 255)));
    }
    return out;
  }
  // Any command other than GET RESPONSE abandons the unread rest of a chained reply.
  pending_.clear();
  return run(apdu);
}

// With chaining on, the 27-byte select answer is held back and announced as 61 1B. Fetching 16
// bytes then returns them with 61 0B, and fetching the other 11 ends with 90 00.
Bytes FakeApplet::reply(Bytes data, bool chainable) {
  if (chained && chainable && !data.empty()) {
    pending_ = data;
    return sw(0x61, static_cast<uint8_t>(std::min<size_t>(data.size(), 255)));
  }
  data.push_back(0x90);
  data.push_back(0x00);
  return data;
}

Bytes FakeApplet::run(const Bytes& a) {
  if (a.size() < 4) return sw(0x67, 0x00);
  const uint8_t cla = a[0], ins = a[1], p1 = a[2], p2 = a[3];
  const size_t lc = a.size() > 4 ? a[4] : 0;
  // Both ends are clamped, so an APDU shorter than its length byte claims yields less data instead
  // of reading past the end.
  const Bytes data(a.begin() + std::min<long>(5, static_cast<long>(a.size())),
                   a.begin() + std::min<long>(5 + static_cast<long>(lc), static_cast<long>(a.size())));
  if (cla == 0x00 && ins == 0xA4 && p1 == 0x04) {
    if (data == hex("D4 10 65 09 90 00 80")) return reply(fci, true);
    return sw(0x6A, 0x82);
  }
  if (cla == 0x00 && ins == 0xA4 && p1 == 0x00) {
    if (data.size() == 2 && data[0] == 0xF8 && files.count(data[1])) {
      currentFile_ = data[1];
      return sw(0x90, 0x00);
    }
    return sw(0x6A, 0x82);
  }
  if (cla == 0x00 && ins == 0xB0) {
    if (!files.count(currentFile_)) return sw(0x69, 0x86);
    const Bytes& file = files[currentFile_];
    // In a read the fifth byte is the wanted length, with 0 meaning 256. Reading 256 bytes at
    // offset 256 of a 365-byte file returns the last 109.
    size_t offset = (size_t{p1} << 8) | p2, le = lc == 0 ? 256 : lc;
    if (offset >= file.size()) return sw(0x6B, 0x00);
    size_t n = std::min(le, file.size() - offset);
    return reply(Bytes(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + n)), false);
  }
  if (cla == 0x00 && ins == 0xD6) {
    if (!files.count(currentFile_)) return sw(0x69, 0x86);
    Bytes& file = files[currentFile_];
    size_t offset = (size_t{p1} << 8) | p2;
    // A write that would pass the end is refused whole, leaving the file unchanged.
    if (offset + data.size() > file.size()) return sw(0x67, 0x00);
    std::copy(data.begin(), data.end(), file.begin() + static_cast<long>(offset));
    return sw(0x90, 0x00);
  }
  if (cla == 0x00 && ins == 0xCA && p1 == 0x01) {
    if (!objects.count(p2)) return sw(0x6A, 0x88);
    if (p2 >= 0x41 && p2 <= 0x47 && !pinVerified) return sw(0x69, 0x82);
    return reply(objects[p2], false);
  }
  if (cla == 0x00 && ins == 0xDA && p1 == 0x01) {
    if (!objects.count(p2) || p2 == 0x11) return sw(0x6A, 0x88);
    // An object keeps its size for good: a write must match it exactly.
    if (objects[p2].size() != data.size()) return sw(0x67, 0x00);
    objects[p2] = data;
    return sw(0x90, 0x00);
  }
  if (cla == 0x00 && ins == 0x20) {
    // Only reports the PIN state: the data sent is not compared and pinVerified does not change.
    // Tests set that flag themselves.
    return pinVerified ? sw(0x90, 0x00) : sw(0x63, 0xC5);
  }
  if (cla == 0x90 && ins == 0x0C) {
    if (!files.count(p1)) return sw(0x6A, 0x82);
    // Zeroes the contents but keeps the size; the length and list objects are separate and stay as
    // they are.
    std::fill(files[p1].begin(), files[p1].end(), 0);
    return sw(0x90, 0x00);
  }
  return sw(0x6D, 0x00);
}

int FakeTokenDevice::selectDevice(int n) {
  ++selectCount;
  if (n < 0 || n >= deviceCount()) return -1;
  // Selecting the open device again does not revive a stale handle, so exchanges keep failing
  // until a different selection or a failed one has closed it.
  if (n == open_) return n;
  staleHandle_ = false;
  if (!applets_[static_cast<size_t>(n)] || isUnplugged(n)) {
    open_ = -1;
    return -1;
  }
  open_ = n;
  return n;
}

void FakeTokenDevice::unplug(int n) {
  unplugged_.at(static_cast<size_t>(n)) = true;
  // Plugging the device back in is not enough for an open handle: this flag outlasts the unplugged
  // state until selectDevice opens afresh.
  if (n == open_) staleHandle_ = true;
}

bool FakeTokenDevice::transmitRaw(const uint8_t* apdu, size_t length, Bytes& reply) {
  if (failTransport || open_ < 0 || isUnplugged(open_) || staleHandle_) return false;
  reply = applets_[static_cast<size_t>(open_)](Bytes(apdu, apdu + length));
  return true;
}

void installEndpoints(std::vector<Endpoint> endpoints) {
  gEndpoints = std::move(endpoints);
  tokenctl::setTokenDeviceFactory(&makeFake);
}

void installFakeDevices(std::vector<std::shared_ptr<FakeApplet>> applets) {
  std::vector<Endpoint> endpoints;
  for (auto& applet : applets) {
    if (applet) {
      endpoints.push_back([applet](const Bytes& apdu) { return applet->transmit(apdu); });
    } else {
      // An empty endpoint keeps the later device numbers in place, while selectDevice refuses to
      // open this one.
      endpoints.emplace_back();
    }
  }
  installEndpoints(std::move(endpoints));
}

FakeTokenDevice* currentFakeDevice() { return tokenctl::controlState().controller ? gDevice : nullptr; }

// Installed endpoints survive this reset; a test that needs other devices must install them
// itself.
void resetLibrary() {
  tokenctl::resetControlState();
  tokenctl::resetTokenRecords();
  tokenctl::resetKeyStorage();
  gDevice = nullptr;
  gLoginCalls = gLogoutCalls = gLoginResult = 0;
  gLoginController = nullptr;
  tokenctl::setFingerprintLoginForTest(&fakeLogin, &fakeLogout);
}

}  // namespace tokenctl_test
