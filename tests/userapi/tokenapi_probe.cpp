// Drives LumoraTokenAPI.so as an application does, one step per argument,
// and prints one "@"-line per step (the library prints on stdout too):
//   lib:PATH          load this file instead of $LUMORA_OUT/LumoraTokenAPI.so
//   open              bioOpenin            -> "@open RESULT HANDLE"
//   open:null         bioOpenin(nullptr)   -> "@open RESULT"
//   close[:HANDLE]    bioCloseOut(99)      -> "@close RESULT"
//   login             bioLoginBioAuth(99)  -> "@login RESULT"
//   stub:NAME         bioNAME(99, ...) of the calls not built yet -> "@stub RESULT"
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

#include "device/controller/sensorlink_exports.h"
#include "platform/clock.h"
#include "platform/dynload.h"
#include "platform/file_mapping.h"
#include "userapi/shared_state.h"

namespace {

using OpenFn = int32_t (*)(int32_t*);
using HandleFn = int32_t (*)(int32_t);

std::string outDir() { return getenv("LUMORA_OUT") != nullptr ? getenv("LUMORA_OUT") : "."; }

void say(const std::string& line) {
  printf("@%s\n", line.c_str());
  fflush(stdout);
}

int enrol(const std::string& libraryPath) {
  // The same file as the library's own load: dlopen hands back that instance.
  const std::string path = std::filesystem::path(libraryPath).parent_path() / "SensorLink.so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return -1000;
  auto start = reinterpret_cast<sensorlink::SlotFn>(dlsym(handle, "FP_Enroll"));
  auto result = reinterpret_cast<sensorlink::EnrollResultFn>(dlsym(handle, "FP_EnrollResult"));
  int rc = start != nullptr && result != nullptr ? start(0) : -1001;
  if (rc == 0) {
    const uint64_t begin = plat::tickCount();
    unsigned char slot = 0xFF;
    do {
      rc = result(0, &slot);
    } while ((rc == -110 || rc == -76 || rc == -1) && plat::tickCount() - begin < 120000);
  }
  dlclose(handle);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::string libraryPath = outDir() + "/LumoraTokenAPI.so";
  int first = 1;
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
      int32_t handle = -7;
      const int32_t rc = open(&handle);
      say("open " + std::to_string(rc) + " " + std::to_string(handle));
    } else if (step.rfind("close", 0) == 0) {
      const int32_t handle = step.size() > 6 ? atoi(step.c_str() + 6) : 99;
      say("close " + std::to_string(close(handle)));
    } else if (step == "login") {
      say("login " + std::to_string(login(99)));
    } else if (step.rfind("stub:", 0) == 0) {
      auto fn = library.function<HandleFn>(("bio" + step.substr(5)).c_str());
      say("stub " + std::to_string(fn != nullptr ? fn(99) : -1));
    } else if (step == "enrol") {
      say("enrol " + std::to_string(enrol(libraryPath)));
    } else if (step == "link-sensorlink") {
      std::error_code ec;
      std::filesystem::copy_file(outDir() + "/SensorLink.so",
                                 std::filesystem::path(libraryPath).parent_path() / "SensorLink.so", ec);
      say("link-sensorlink " + std::to_string(ec.value()));
    } else if (step == "state") {
      auto mapping = plat::FileMapping::open(userapi::kSharedStateName, userapi::state::kSize);
      std::string hex;
      static const char digits[] = "0123456789abcdef";
      for (size_t b = 0; mapping && b < userapi::state::kSize; ++b) {
        const uint8_t v = static_cast<const uint8_t*>(mapping->data())[b];
        hex += digits[v >> 4];
        hex += digits[v & 15];
      }
      say("state " + hex);
    } else if (step.rfind("race:", 0) == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      int rounds = 0, unexpected = 0;
      while (!std::filesystem::exists(step.substr(5)) && std::chrono::steady_clock::now() < until) {
        int32_t handle = 0;
        if (open(&handle) != 0 || handle != 99) ++unexpected;
        if (close(98) != 4000) ++unexpected;
        ++rounds;
      }
      say("race " + std::to_string(rounds) + " " + std::to_string(unexpected));
    } else if (step.rfind("signal:", 0) == 0) {
      std::ofstream(step.substr(7)) << "1";
      say("signal");
    } else if (step.rfind("wait:", 0) == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!std::filesystem::exists(step.substr(5)) && std::chrono::steady_clock::now() < until) usleep(10000);
      say("wait");
    } else {
      say("unknown " + step);
      return 2;
    }
  }
  return 0;
}
