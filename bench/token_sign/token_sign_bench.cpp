// The rate of 1024-bit S_GenerateSignature: LumoraControl.so as built,
// against a fresh emulated token over hidapi's API, in real time (clock
// speed-up 1 on both sides). Prints the signatures per second, the time per
// signature, the floor that the protocol's waits impose (every HID
// transaction waits at least one 10 ms poll of the caller), the time over
// that floor, and OpenSSL's raw RSA private operation on the same key side
// by side as a ratio; then the emulator's own share: how long a write of an
// APDU's last data-out chunk waits for the daemon (it runs the APDU before it
// answers the write). Argument or LUMORA_BENCH_SECONDS: seconds per side.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"

namespace {

using lumora::bench::Clock;
using lumora::bench::secondsPerSide;
using lumora::bench::timed;
using lumora::bench::Timings;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);
constexpr int32_t kSlot = 0;
constexpr size_t kBlock = 128;      // 1024 bits
constexpr double kCallerPollMs = 10;  // the HID sensor's wait between looks at a transaction

// Thrown to main, so that the daemon and the library are cleaned up.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

struct ControlLibrary {
  ControlLibrary() {
    // The stand-in first: the library's own libhidapi-hidraw.so.0 then
    // resolves to it by its soname, whatever LD_LIBRARY_PATH says.
    hidapi = dlopen(LUMORA_EMU_HIDAPI, RTLD_NOW | RTLD_GLOBAL);
    if (hidapi == nullptr) fail(dlerror());
    handle = dlopen(LUMORA_CONTROL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) fail(dlerror());
    bind(LibraryReady, "S_LibraryReady");
    bind(GetTokenList, "S_GetTokenList");
    bind(OpenSession, "S_OpenSession");
    bind(Login, "S_Login");
    bind(GenerateSignature, "S_GenerateSignature");
    bind(Finalize, "S_Finalize");
    bindHid(hidOpenPath, "hid_open_path");
    bindHid(hidWrite, "hid_write");
    bindHid(hidRead, "hid_read_timeout");
    bindHid(hidClose, "hid_close");
  }
  ~ControlLibrary() {
    dlclose(handle);
    dlclose(hidapi);
  }
  ControlLibrary(const ControlLibrary&) = delete;
  ControlLibrary& operator=(const ControlLibrary&) = delete;

  template <typename Fn>
  void bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr) fail(std::string("LumoraControl.so has no ") + name);
  }
  template <typename Fn>
  void bindHid(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(hidapi, name));
    if (fn == nullptr) fail(std::string("the hidapi stand-in has no ") + name);
  }

  void* hidapi = nullptr;
  void* handle = nullptr;
  int32_t (*LibraryReady)(char*, int32_t) = nullptr;
  int32_t (*GetTokenList)(char*, int32_t*) = nullptr;
  int32_t (*OpenSession)(int32_t) = nullptr;
  int32_t (*Login)(int32_t, const uint8_t*, int32_t) = nullptr;
  int32_t (*GenerateSignature)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*) = nullptr;
  int32_t (*Finalize)(int32_t) = nullptr;
  void* (*hidOpenPath)(const char*) = nullptr;
  int (*hidWrite)(void*, const unsigned char*, size_t) = nullptr;
  int (*hidRead)(void*, unsigned char*, size_t, int) = nullptr;
  void (*hidClose)(void*) = nullptr;
};

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyDeleter>;

std::string toHex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The raw RSA private operation, as the token's KEY_OPERATION does it.
class RawSigner {
 public:
  explicit RawSigner(EVP_PKEY* key) : ctx_(EVP_PKEY_CTX_new(key, nullptr)) {
    if (!ctx_ || EVP_PKEY_sign_init(ctx_.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx_.get(), RSA_NO_PADDING) <= 0)
      fail("OpenSSL refused a raw RSA context");
  }
  Bytes sign(const Bytes& block) const {
    Bytes out(kBlock);
    size_t length = out.size();
    if (EVP_PKEY_sign(ctx_.get(), out.data(), &length, block.data(), block.size()) <= 0 || length != kBlock)
      fail("OpenSSL's raw RSA private operation failed");
    return out;
  }

 private:
  KeyContext ctx_;
};

std::string control(const lumora::test::EmulatorFixture& emu, const std::vector<std::string>& args) {
  const auto r = emu.control(args);
  if (!r.ok) fail("emulator control " + args[0] + ": " + r.error);
  return r.output;
}

// The host's transactions in the emulator's trace ("dev0 h1 > 02 01 05 ..."):
// each command report (id 2), and each data-out phase (id 4) once its last
// chunk (0x40 in byte 3) is written; the host waits for each.
int transactionsIn(const std::string& trace) {
  std::istringstream lines(trace);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" > ");
    if (at == std::string::npos) continue;
    std::istringstream bytes(line.substr(at + 3));
    std::vector<unsigned> report;
    // Report lines show single bytes; the card's APDU lines show whole commands.
    for (std::string b; report.size() < 4 && bytes >> b && b.size() == 2 && std::isxdigit(b[0]) && std::isxdigit(b[1]);)
      report.push_back(static_cast<unsigned>(std::stoul(b, nullptr, 16)));
    if (!report.empty() && report[0] == 2) ++count;
    if (report.size() == 4 && report[0] == 4 && (report[3] & 0x40)) ++count;
  }
  return count;
}

// One APDU exchange on a handle of our own on device 0 (64-byte reports):
// the command, the data out (timed: the daemon answers the write once it has
// run the APDU), then the response with its data in.
class ApduProbe {
 public:
  explicit ApduProbe(const ControlLibrary& lib) : lib_(lib), dev_(lib.hidOpenPath("lumora-emu:0")) {
    if (dev_ == nullptr) fail("cannot open lumora-emu:0");
  }
  ~ApduProbe() { lib_.hidClose(dev_); }
  ApduProbe(const ApduProbe&) = delete;
  ApduProbe& operator=(const ApduProbe&) = delete;

  void exchange(const Bytes& apdu) {
    unsigned char report[64] = {2, 0x01, 0x05, 0x03, 0x09, 0, 0, 0, static_cast<unsigned char>(apdu.size())};
    transact(report);
    unsigned char chunk[64] = {4, 0x06, 0x00, 0x40, 0x00, 0x00};
    std::copy(apdu.begin(), apdu.end(), chunk + 6);
    const auto before = Clock::now();
    if (lib_.hidWrite(dev_, chunk, sizeof chunk) != 64) fail("data out refused");
    dataOut.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    unsigned char response[64] = {2, 0x01, 0x06, 0x00, 0x63};
    transact(response);
    do {
      if (lib_.hidRead(dev_, response, sizeof response, 1000) <= 0) fail("no APDU response data");
    } while (!(response[3] & 0x40));
  }
  std::vector<double> dataOut;  // seconds per data-out write

 private:
  void transact(unsigned char* report) {
    unsigned char reply[64];
    if (lib_.hidWrite(dev_, report, 64) != 64 || lib_.hidRead(dev_, reply, sizeof reply, 1000) <= 0 || reply[5] != 0)
      fail("an APDU command was refused");
  }
  const ControlLibrary& lib_;
  void* dev_;
};

}  // namespace

int main(int argc, char** argv) try {
  const double budget = secondsPerSide(argc, argv);
  // Real time on the host side too: the library reads the speed-up when it is loaded.
  setenv("LUMORA_CLOCK_SPEEDUP", "1", 1);
  lumora::test::EmulatorFixture emu(lumora::test::EmulatorFixture::Options{.clockSpeedup = 1});

  Key key(EVP_RSA_gen(1024));
  if (!key) fail("OpenSSL could not generate an RSA key");
  Bytes der(static_cast<size_t>(i2d_PrivateKey(key.get(), nullptr)));
  uint8_t* p = der.data();
  i2d_PrivateKey(key.get(), &p);
  control(emu, {"card", "0",
                nlohmann::json{{"cmd", "load-slot"}, {"slot", kSlot}, {"key", toHex(der)}, {"commit", true}}.dump()});
  OPENSSL_cleanse(der.data(), der.size());

  ControlLibrary lib;
  char message[256] = {};
  if (lib.LibraryReady(message, sizeof message) != 0) fail(std::string("LumoraControl.so not ready: ") + message);
  char names[512] = {};
  int32_t length = sizeof names;
  if (lib.GetTokenList(names, &length) != 0 || lib.OpenSession(kNoPrompt) != 0) fail("no session with the token");
  const std::string& pin = plat::settings().resetPin;
  if (lib.Login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())) != 0)
    fail("the reset PIN was refused");

  Bytes block(kBlock, 0);
  for (size_t i = 1; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);  // below the modulus: byte 0 is 0
  Bytes signature(kBlock);
  auto tokenSign = [&] {
    if (lib.GenerateSignature(0, kSlot, block.data(), static_cast<int32_t>(kBlock), signature.data()) != 0)
      fail("S_GenerateSignature failed");
  };
  const RawSigner raw(key.get());
  tokenSign();
  if (signature != raw.sign(block)) fail("the token's signature differs from OpenSSL's for the same key");

  control(emu, {"trace", "--clear"});
  tokenSign();
  const int transactions = transactionsIn(control(emu, {"trace"}));
  if (transactions == 0) fail("no host command found in the emulator's trace");

  const Timings token = timed(tokenSign, budget, 5);
  const Timings openssl = timed([&] { raw.sign(block); }, budget, 5);
  if (lib.Finalize(0) != 0) fail("S_Finalize failed");
  ApduProbe probe(lib);
  const Bytes select = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
  const Timings apdus = timed([&] { probe.exchange(select); }, budget / 4, 20);
  std::sort(probe.dataOut.begin(), probe.dataOut.end());

  const double floorMs = transactions * kCallerPollMs;
  const double medianMs = token.median() * 1e3, meanMs = token.seconds / double(token.each.size()) * 1e3;
  std::printf("S_GenerateSignature RSA-1024 (emulated token)  %8.2f sig/s  %7.2f ms/sig mean  %7.2f median  %7.2f min"
              "  (%zu calls)\n",
              token.rate(), meanMs, medianMs, token.each.front() * 1e3, token.each.size());
  std::printf("protocol floor: %d transactions x %.0f ms poll = %.1f ms; over the floor %.2f ms median, %.2f ms mean\n",
              transactions, kCallerPollMs, floorMs, medianMs - floorMs, meanMs - floorMs);
  std::printf("OpenSSL raw RSA-1024 private operation        %8.0f op/s   %7.4f ms/op median\n", openssl.rate(),
              openssl.median() * 1e3);
  std::printf("ratio token / raw %.5fx; time over the floor = %.0f raw operations\n", token.rate() / openssl.rate(),
              (medianMs - floorMs) / (openssl.median() * 1e3));
  std::printf("emulator reply to an APDU's last data-out      %8.0f us median  %7.0f us p90  (%zu APDUs)\n",
              probe.dataOut[probe.dataOut.size() / 2] * 1e6, probe.dataOut[probe.dataOut.size() * 9 / 10] * 1e6,
              apdus.each.size());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "token_sign_bench: %s\n", e.what());
  return 1;
}
