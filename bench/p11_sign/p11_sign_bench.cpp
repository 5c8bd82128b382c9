// C_Sign per second through LumoraToken.so against a fresh emulated token
// (CKM_SHA256_RSA_PKCS, a 2048-bit key, real time on both sides), beside the
// raw rate of the same token's S_GenerateSignature through the control
// library the module loaded, and `openssl speed rsa2048` on this machine: what
// the module adds to the control library, and what the HID path adds to the
// RSA operation. Argument or LUMORA_BENCH_SECONDS: seconds per side.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "emulator/card/hex.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"

namespace {

using lumora::bench::secondsPerSide;
using lumora::bench::timed;
using lumora::bench::Timings;
using Bytes = std::vector<uint8_t>;
constexpr size_t kBlock = 256;  // 2048 bits

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) fail("cannot run " + command);
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) fail(command + " failed: " + out);
  return out;
}

Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check(CK_RV rv, const char* what) {
  if (rv != CKR_OK) {
    char text[32];
    std::snprintf(text, sizeof text, " returned 0x%lx", rv);
    fail(std::string(what) + text);
  }
}

// openssl speed's RSA-2048 private operations per second.
double opensslSpeed(double seconds) {
  const std::string out = run("openssl speed -seconds " + std::to_string(std::max(1, int(seconds))) + " rsa2048");
  const size_t line = out.find("rsa 2048 bits");
  if (line == std::string::npos) fail("no rsa 2048 line in openssl speed's output");
  double signTime = 0, verifyTime = 0, signs = 0;
  if (std::sscanf(out.c_str() + line, "rsa 2048 bits %lfs %lfs %lf", &signTime, &verifyTime, &signs) != 3)
    fail("openssl speed's rsa 2048 line does not read");
  return signs;
}

}  // namespace

int main(int argc, char** argv) try {
  const double budget = secondsPerSide(argc, argv);
  setenv("LUMORA_CLOCK_SPEEDUP", "1", 1);
  lumora::test::EmulatorFixture emu(lumora::test::EmulatorFixture::Options{.clockSpeedup = 1});
  const std::filesystem::path dir = emu.directory();
  std::filesystem::create_directories(dir / "home");
  setenv("HOME", (dir / "home").c_str(), 1);  // the module's log folder
  const std::string ctl = lumora::test::EmulatorFixture::controlProgram();

  // The enrolment program reaches the emulator through the stand-in too.
  setenv("LD_LIBRARY_PATH", std::filesystem::path(LUMORA_EMU_HIDAPI).parent_path().c_str(), 1);
  // A finger enrolled and laid on the sensor for the session's fingerprint
  // step; the prompt runs without a view.
  run(ctl + " finger 0 unknown");
  const std::string enrolled = run(LUMORA_BIOAUTH_TRY " --enrol");
  const size_t at = enrolled.find("enrolled fingerprint slot ");
  if (at == std::string::npos) fail("no finger enrolled: " + enrolled);
  run(ctl + " finger 0 --standing " + std::to_string(std::atoi(enrolled.c_str() + at + 26)));
  setenv("LUMORA_UI", "headless", 1);

  // A signing key with its certificate in key index 0 (the module signs with
  // the keys its objects show).
  const std::string keyPem = (dir / "key.pem").string(), keyDer = (dir / "key.der").string(),
                    certDer = (dir / "cert.der").string();
  run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + keyPem + " -subj /CN=bench -days 2 -addext "
      "keyUsage=critical,digitalSignature -addext subjectKeyIdentifier=hash -outform DER -out " + certDer);
  run("openssl pkey -in " + keyPem + " -outform DER -out " + keyDer);
  emu.ctl({"card", "0",
           nlohmann::json{{"cmd", "load-slot"}, {"slot", 0}, {"key", emu::toHex(fileBytes(keyDer))},
                          {"certificate", emu::toHex(fileBytes(certDer))}}.dump()});

  // The stand-in first: the control library's libhidapi-hidraw.so.0 resolves
  // to it by its soname.
  if (dlopen(LUMORA_EMU_HIDAPI, RTLD_NOW | RTLD_GLOBAL) == nullptr) fail(dlerror());
  void* module = dlopen(LUMORA_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) fail(dlerror());
  auto getList = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST**)>(dlsym(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* f = nullptr;
  check(getList(&f), "C_GetFunctionList");
  check(f->C_Initialize(nullptr), "C_Initialize");
  CK_SESSION_HANDLE session = 0;
  check(f->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), "C_OpenSession");
  const std::string& pin = plat::settings().resetPin;
  check(f->C_Login(session, CKU_USER, reinterpret_cast<CK_BYTE*>(const_cast<char*>(pin.data())), pin.size()),
        "C_Login");

  Bytes data(1000, 0x5A), signature(kBlock);
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  const CK_OBJECT_HANDLE privateKey = 3;  // key index 0
  auto moduleSign = [&] {
    check(f->C_SignInit(session, &mechanism, privateKey), "C_SignInit");
    CK_ULONG length = signature.size();
    check(f->C_Sign(session, data.data(), data.size(), signature.data(), &length), "C_Sign");
  };
  // The same token's raw operation, through the control library the module
  // loaded (beside it, the same handle), in the session the module opened.
  void* control = dlopen((std::filesystem::path(LUMORA_MODULE).parent_path() / "LumoraControl.so").c_str(),
                         RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (control == nullptr) fail("the module's control library is not loaded");
  auto generateSignature =
      reinterpret_cast<int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*)>(dlsym(control, "S_GenerateSignature"));
  if (generateSignature == nullptr) fail("LumoraControl.so has no S_GenerateSignature");
  Bytes block(kBlock, 0);
  for (size_t i = 1; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
  auto rawSign = [&] {
    if (generateSignature(0, 0, block.data(), static_cast<int32_t>(kBlock), signature.data()) != 0)
      fail("S_GenerateSignature failed");
  };

  moduleSign();
  const Timings viaModule = timed(moduleSign, budget, 3);
  const Timings raw = timed(rawSign, budget, 3);
  dlclose(control);
  check(f->C_CloseSession(session), "C_CloseSession");
  check(f->C_Finalize(nullptr), "C_Finalize");
  const double openssl = opensslSpeed(budget);

  std::printf("C_Sign SHA256-RSA-PKCS 2048 through LumoraToken.so  %8.2f sig/s  %8.2f ms/sig  (%zu calls)\n",
              viaModule.rate(), viaModule.meanMs(), viaModule.each.size());
  std::printf("S_GenerateSignature 2048 through LumoraControl.so   %8.2f sig/s  %8.2f ms/sig  (%zu calls)\n", raw.rate(),
              raw.meanMs(), raw.each.size());
  std::printf("openssl speed rsa2048 (private operations)         %8.1f sig/s  %8.3f ms/sig\n", openssl, 1e3 / openssl);
  std::printf("module over control library: %+.2f ms per signature (%.1f%%); HID path and token over OpenSSL: %.0fx\n",
              viaModule.meanMs() - raw.meanMs(), (viaModule.meanMs() / raw.meanMs() - 1) * 100,
              openssl / viaModule.rate());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "p11_sign_bench: %s\n", e.what());
  return 1;
}
