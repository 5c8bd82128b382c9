// Drives LumoraTokenAPI.so as an application does, one step per argument,
// and prints one "@"-line per step (nothing else may reach its stdout):
//   lib:PATH          load this file instead of $LUMORA_OUT/LumoraTokenAPI.so
//   open              bioOpenin            -> "@open RESULT HANDLE"
//   open:null         bioOpenin(nullptr)   -> "@open RESULT"
//   close[:HANDLE]    bioCloseOut(99)      -> "@close RESULT"
//   login             bioLoginBioAuth(99)  -> "@login RESULT"
//   pin:DIGITS        bioLoginSC(99, the 8 bytes) -> "@pin RESULT"
//   logout            bioLogoutSC(99)      -> "@logout RESULT"
//   cert:T:K          bioGetCertificate    -> "@cert RESULT LENGTH HEX"
//   r:T:K             bioGetRandom         -> "@r RESULT HEX"
//   sign:T:K:HEX      bioGetSign (the output as long as the input) -> "@sign RESULT HEX"
//   dec:T:K:HEX       bioRSAPriDec         -> "@dec RESULT HEX"
//   tokeninfo:T       bioGetTokenInfo      -> "@tokeninfo RESULT HEX"
//   idn:T             bioGetIDN            -> "@idn RESULT LENGTH TEXT"
//   csn               bioGetCSN            -> "@csn RESULT HEX"
//   devauth:P2:HEX    bioGenDevAuth (HEX "long" is 256 bytes) -> "@devauth RESULT LENGTH HEX"
//   manufacture       bioGetManufacture    -> "@manufacture RESULT HEX"
//   setuser:N         bioSetUserID(N)      -> "@setuser RESULT"
//   getuser           bioGetUserID         -> "@getuser RESULT USER"
//   apdu:HEX          the APDU through the loaded SensorLink.so, slot 0 -> "@apdu RESULT SW"
//   lasthcard         PCSC_GetLasthCard    -> "@lasthcard VALUE SAME"
//   enrol             one enrolment on device 0 through the SensorLink.so the
//                     library loaded (the finger is presented by the test)
//   link-sensorlink   puts $LUMORA_OUT/SensorLink.so beside the loaded library
//   state             "@state HEX" of the 116 shared bytes
//   race:FILE         bioOpenin and bioCloseOut(98) over and over until FILE
//                     exists (at most 120 s) -> "@race ROUNDS UNEXPECTED"
//   signal:FILE       creates FILE;  wait:FILE  waits (at most 120 s) for it
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/controller/sensorlink_exports.h"
#include "platform/clock.h"
#include "platform/dynload.h"
#include "platform/file_mapping.h"
#include "userapi/shared_state.h"

namespace {

using OpenFn = int32_t (*)(int32_t*);
using HandleFn = int32_t (*)(int32_t);
using PinFn = int32_t (*)(int32_t, const uint8_t*);
using CertFn = int32_t (*)(int32_t, int32_t, int32_t, uint8_t*, int32_t*);
using RFn = int32_t (*)(int32_t, int32_t, int32_t, uint8_t*);
using KeyFn = int32_t (*)(int32_t, int32_t, int32_t, uint8_t*, const uint8_t*, int32_t);
using InfoFn = int32_t (*)(int32_t, int32_t, uint8_t*);
using IdnFn = int32_t (*)(int32_t, int32_t, char*, int32_t*);
using BytesFn = int32_t (*)(int32_t, uint8_t*, int32_t*);
using DevAuthFn = int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*);
using SetUserFn = int32_t (*)(uint32_t);
using GetUserFn = int32_t (*)(uint32_t*);
using LastCardFn = double* (*)(double*);

// Falls back to the working directory when LUMORA_OUT is unset, since building a std::string from
// a null pointer is undefined.
std::string outDir() { return getenv("LUMORA_OUT") != nullptr ? getenv("LUMORA_OUT") : "."; }

// Stdout is fully buffered when it is a pipe, so without the flush a test blocked in
// Probe::waitFor would see nothing until the buffer filled or the probe ended.
void say(const std::string& line) {
  printf("@%s\n", line.c_str());
  fflush(stdout);
}

// Writes two lowercase digits per byte, high nibble first, so 0x5A becomes "5a". Length 0 gives an
// empty string, which failed steps use as their hex field.
std::string hex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t b = 0; b < length; ++b) {
    out += digits[data[b] >> 4];
    out += digits[data[b] & 15];
  }
  return out;
}

// Takes the digits in pairs and drops an odd last one: "abc" gives the single byte 0xab. A pair
// that does not start with a hex digit makes std::stoi throw, and nothing here catches it, so the
// probe ends.
std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The colon-separated fields after the step's name.
std::vector<std::string> fields(const std::string& step) {
  // "sign:1:0:ab" gives {"1", "0", "ab"}. The last field has no colon after it, so end is npos,
  // the rest of the text is taken and the loop stops. A step without a colon gives no fields.
  std::vector<std::string> out;
  size_t start = step.find(':');
  while (start != std::string::npos) {
    const size_t end = step.find(':', start + 1);
    out.push_back(step.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  return out;
}

// The SensorLink.so the library loaded (dlopen hands back that instance).
void* loadedSensorLink(const std::string& libraryPath) {
  const std::string path = std::filesystem::path(libraryPath).parent_path() / "SensorLink.so";
  // RTLD_NOLOAD gives null when the file is not loaded yet instead of loading it here. A handle
  // that does come back holds one more reference, which the caller must release with dlclose.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// Returns -1000 when SensorLink.so is not loaded and -1001 when it lacks the export; otherwise the
// result is sendAPDU's own. In the first two cases sw keeps the caller's value. The reply bytes
// are dropped.
int sendApdu(const std::string& libraryPath, const std::vector<uint8_t>& apdu, unsigned short* sw) {
  void* handle = loadedSensorLink(libraryPath);
  if (handle == nullptr) return -1000;
  auto send = reinterpret_cast<sensorlink::SendApduFn>(dlsym(handle, "sendAPDU"));
  unsigned char reply[300];
  int length = sizeof reply;
  const int rc = send != nullptr ? send(0, apdu.data(), static_cast<int>(apdu.size()), reply, &length, sw) : -1001;
  dlclose(handle);
  return rc;
}

int enrol(const std::string& libraryPath) {
  void* handle = loadedSensorLink(libraryPath);
  if (handle == nullptr) return -1000;
  auto start = reinterpret_cast<sensorlink::SlotFn>(dlsym(handle, "FP_Enroll"));
  auto result = reinterpret_cast<sensorlink::EnrollResultFn>(dlsym(handle, "FP_EnrollResult"));
  // Both exports must be found before the start call, so that no enrolment begins whose result
  // could not be polled.
  int rc = start != nullptr && result != nullptr ? start(0) : -1001;
  if (rc == 0) {
    const uint64_t begin = plat::tickCount();
    unsigned char slot = 0xFF;
    // Only -110, -76 and -1 keep the polling going; another value, 0 included, ends it at once.
    // After 120000 ticks the loop gives up and the last of those three codes becomes the result.
    do {
      rc = result(0, &slot);
    } while ((rc == -110 || rc == -76 || rc == -1) && plat::tickCount() - begin < 120000);
  }
  dlclose(handle);
  return rc;
}

}  // namespace

// The steps run in argument order in one process, so what one step leaves in the library is there
// for the next. Failed library calls do not change the exit status, as their codes go into the
// answers; only a failed load or an unknown step returns 2.
int main(int argc, char** argv) {
  std::string libraryPath = outDir() + "/LumoraTokenAPI.so";
  int first = 1;
  // "lib:" counts only as the first argument; further on it would end the run as an unknown step.
  if (argc > 1 && std::string(argv[1]).rfind("lib:", 0) == 0) {
    libraryPath = std::string(argv[1]).substr(4);
    first = 2;
  }
  plat::Library library(libraryPath);
  if (!library) {
    say("load-failed " + library.error());
    return 2;
  }
  auto open = library.function<OpenFn>("bioOpenin");
  auto close = library.function<HandleFn>("bioCloseOut");
  auto login = library.function<HandleFn>("bioLoginBioAuth");
  for (int i = first; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "open:null") {
      say("open " + std::to_string(open(nullptr)));
    } else if (step == "open") {
      // A handle of -7 in the answer shows that the call left the output untouched.
      int32_t handle = -7;
      const int32_t rc = open(&handle);
      say("open " + std::to_string(rc) + " " + std::to_string(handle));
    } else if (step.rfind("close", 0) == 0) {
      // "close" has 5 characters and takes the default 99; "close:98" has 8, and the number is
      // read from index 6.
      const int32_t handle = step.size() > 6 ? atoi(step.c_str() + 6) : 99;
      say("close " + std::to_string(close(handle)));
    } else if (step == "login") {
      say("login " + std::to_string(login(99)));
    } else if (step.rfind("pin:", 0) == 0) {
      const std::string digits = step.substr(4);
      // The call receives no length, so the step itself has to supply all 8 bytes.
      say("pin " + std::to_string(library.function<PinFn>("bioLoginSC")(99, reinterpret_cast<const uint8_t*>(digits.data()))));
    } else if (step == "logout") {
      say("logout " + std::to_string(library.function<HandleFn>("bioLogoutSC")(99)));
    } else if (step.rfind("cert:", 0) == 0) {
      const auto f = fields(step);
      std::vector<uint8_t> cert(4096);
      int32_t length = -1;
      const int32_t rc = library.function<CertFn>("bioGetCertificate")(99, std::stoi(f[0]), std::stoi(f[1]), cert.data(), &length);
      // The length is used only on success: a leftover -1 cast to size_t would become a huge count
      // and read far past the buffer.
      say("cert " + std::to_string(rc) + " " + std::to_string(length) + " " +
          hex(cert.data(), rc == 0 ? static_cast<size_t>(length) : 0));
    } else if (step.rfind("r:", 0) == 0) {
      const auto f = fields(step);
      uint8_t r[20] = {};
      const int32_t rc = library.function<RFn>("bioGetRandom")(99, std::stoi(f[0]), std::stoi(f[1]), r);
      // All 20 bytes are printed even on failure, so a call that wrote nothing shows zeros.
      say("r " + std::to_string(rc) + " " + hex(r, sizeof r));
    } else if (step.rfind("sign:", 0) == 0 || step.rfind("dec:", 0) == 0) {
      const bool signing = step[0] == 's';
      const auto f = fields(step);
      const std::vector<uint8_t> in = unhex(f[2]);
      std::vector<uint8_t> out(in.size() + 16);
      // Both exports share one signature, with the output buffer before the input, so only the
      // name differs.
      const int32_t rc = library.function<KeyFn>(signing ? "bioGetSign" : "bioRSAPriDec")(
          99, std::stoi(f[0]), std::stoi(f[1]), out.data(), in.data(), static_cast<int32_t>(in.size()));
      say(std::string(signing ? "sign " : "dec ") + std::to_string(rc) + " " + hex(out.data(), in.size()));
    } else if (step.rfind("tokeninfo:", 0) == 0) {
      uint8_t out[6];
      // The filler makes bytes the call did not write show up as "ee", since all six are printed
      // whatever the result.
      std::fill(out, out + 6, 0xEE);
      const int32_t rc = library.function<InfoFn>("bioGetTokenInfo")(99, std::stoi(fields(step)[0]), out);
      say("tokeninfo " + std::to_string(rc) + " " + hex(out, sizeof out));
    } else if (step.rfind("idn:", 0) == 0) {
      char out[20];
      // The answer takes 16 characters regardless of the length returned. If 13 are written
      // without a terminator, it ends in "###"; a terminator cuts the line there, because say
      // prints a C string.
      std::fill(out, out + sizeof out, '#');
      int32_t length = -1;
      const int32_t rc = library.function<IdnFn>("bioGetIDN")(99, std::stoi(fields(step)[0]), out, &length);
      say("idn " + std::to_string(rc) + " " + std::to_string(length) + " " + std::string(out, out + 16));
    } else if (step == "csn" || step == "manufacture") {
      uint8_t out[16] = {};
      int32_t length = -1;
      const int32_t rc = library.function<BytesFn>(step == "csn" ? "bioGetCSN" : "bioGetManufacture")(99, out, &length);
      say(step + " " + std::to_string(rc) + " " + hex(out, rc == 0 ? static_cast<size_t>(length) : 0));
    } else if (step.rfind("devauth:", 0) == 0) {
      const auto f = fields(step);
      const std::vector<uint8_t> in = f[1] == "long" ? std::vector<uint8_t>(256, 0x5A) : unhex(f[1]);
      std::vector<uint8_t> out(512, 0xEE);
      int32_t length = -1;
      const int32_t rc = library.function<DevAuthFn>("bioGenDevAuth")(99, std::stoi(f[0]), in.data(),
                                                                      static_cast<int32_t>(in.size()), out.data(), &length);
      say("devauth " + std::to_string(rc) + " " + std::to_string(length) + " " +
          hex(out.data(), rc == 0 ? static_cast<size_t>(length) : 0));
    } else if (step.rfind("setuser:", 0) == 0) {
      // std::stoul also accepts IDs above the int range, such as 4294967295, where std::stoi would
      // throw.
      say("setuser " + std::to_string(library.function<SetUserFn>("bioSetUserID")(std::stoul(step.substr(8)))));
    } else if (step == "getuser") {
      uint32_t user = 77;
      const int32_t rc = library.function<GetUserFn>("bioGetUserID")(&user);
      say("getuser " + std::to_string(rc) + " " + std::to_string(user));
    } else if (step.rfind("apdu:", 0) == 0) {
      unsigned short sw = 0;
      const int rc = sendApdu(libraryPath, unhex(step.substr(5)), &sw);
      char text[8];
      // Four hex digits and the terminator need 5 of the 8 bytes. "0000" is also what appears when
      // the APDU was never sent.
      snprintf(text, sizeof text, "%04X", sw);
      say("apdu " + std::to_string(rc) + " " + text);
    } else if (step == "lasthcard") {
      double value = 5.0;
      double* back = library.function<LastCardFn>("PCSC_GetLasthCard")(&value);
      // Tells whether the function returned the very pointer it was given. An untouched value
      // prints as 5.000000.
      say("lasthcard " + std::to_string(value) + " " + (back == &value ? "same" : "other"));
    } else if (step == "enrol") {
      say("enrol " + std::to_string(enrol(libraryPath)));
    } else if (step == "link-sensorlink") {
      std::error_code ec;
      // The error_code overload reports failure in the answer instead of throwing. An existing
      // destination is not overwritten and gives a non-zero code.
      std::filesystem::copy_file(outDir() + "/SensorLink.so",
                                 std::filesystem::path(libraryPath).parent_path() / "SensorLink.so", ec);
      say("link-sensorlink " + std::to_string(ec.value()));
    } else if (step == "state") {
      auto mapping = plat::FileMapping::open(userapi::kSharedStateName, userapi::state::kSize);
      // If the mapping cannot be opened the hex is empty, which stateOf in the fixture reports as
      // a wrong size.
      say("state " + (mapping ? hex(static_cast<const uint8_t*>(mapping->data()), userapi::state::kSize) : std::string()));
    } else if (step.rfind("race:", 0) == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      int rounds = 0, unexpected = 0;
      while (!std::filesystem::exists(step.substr(5)) && std::chrono::steady_clock::now() < until) {
        // Reset each round, so that a 99 left from the round before cannot pass for a fresh
        // answer.
        int32_t handle = 0;
        if (open(&handle) != 0 || handle != 99) ++unexpected;
        // 98 is not the handle bioOpenin is expected to give, so 4000 is the expected refusal here
        // and anything else is counted.
        if (close(98) != 4000) ++unexpected;
        ++rounds;
      }
      say("race " + std::to_string(rounds) + " " + std::to_string(unexpected));
    } else if (step.rfind("signal:", 0) == 0) {
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the answer is printed.
      std::ofstream(step.substr(7)) << "1";
      say("signal");
    } else if (step.rfind("wait:", 0) == 0) {
      // Looks for the file every 10 ms. The answer is the same whether the file appeared or the
      // time ran out.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!std::filesystem::exists(step.substr(5)) && std::chrono::steady_clock::now() < until) usleep(10000);
      say("wait");
    } else {
      // Stops at once, so the steps after an unknown one do not run.
      say("unknown " + step);
      return 2;
    }
  }
  return 0;
}
