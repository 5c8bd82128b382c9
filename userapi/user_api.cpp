#include "userapi/user_api.h"

#include <cstring>
#include <memory>

#include "platform/debug_sink.h"
#include "platform/message_box.h"
#include "userapi/result_codes.h"

namespace userapi {

namespace {
constexpr uint8_t kCloseCommand[] = {0x52, 0x56};  // "RV"
constexpr const char* kLibraryMissingBox = "SensorLink.dll 파일을 찾을 수 없습니다.";

SharedState* shared() {
  std::string error;
  SharedState* state = SharedState::instance(&error);
  if (state == nullptr) plat::debugPrintf("LumoraTokenAPI: shared state unavailable: %s\n", error.c_str());
  return state;
}
}  // namespace

UserApi& UserApi::instance() {
  static UserApi api;
  return api;
}

int32_t UserApi::checkOpen() {
  SharedState* state = shared();
  int32_t open = -1;
  if (state == nullptr || !state->locked([&](StateBytes& b) { open = b.int32(state::kOpenHandle); })) return kNotOpen;
  return open == -1 ? kNotOpen : kOk;
}

int32_t UserApi::checkHandle(int32_t handle) {
  SharedState* state = shared();
  int32_t open = -1;
  if (state == nullptr || !state->locked([&](StateBytes& b) { open = b.int32(state::kOpenHandle); })) return kNotOpen;
  if (open == -1) return kNotOpen;
  return handle != open ? kBadArgument : kOk;
}

int32_t UserApi::open(int32_t* handle) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  SharedState* state = shared();
  if (state == nullptr) return kLoadFailed;
  std::string problem;
  if (!device_.load(reinterpret_cast<const void*>(&UserApi::instance), &problem)) {
    plat::debugPrintf("LumoraTokenAPI: %s\n", problem.c_str());
    // The message names the file: a library with a missing entry is there.
    if (!device_.loaded()) plat::messageBox(kLibraryMissingBox);
    return kLoadFailed;
  }
  if (device_.getDeviceCount() == 0) return kNoDevice;
  device_.selectDevice();
  if (device_.selectApplet(kTokenApplet80, sizeof kTokenApplet80) != 0) return kRefused;
  if (handle == nullptr) return kBadArgument;
  *handle = kHandle;
  if (!state->locked([](StateBytes& b) {
        b.setByte(state::kOpenFlag, 1);
        b.setInt32(state::kOpenHandle, kHandle);
        std::memset(b.at(0), '0', state::kDirectoryBytes);
      }))
    return kLoadFailed;
  return kOk;
}

int32_t UserApi::close(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  if (!bound()) return kRefused;
  if (channel_.case3(0xFE, 0x66, 0x00, 0x01, sizeof kCloseCommand, kCloseCommand) != 0 ||
      channel_.statusWord() != 0x9000)
    return kRefused;
  SharedState* state = shared();
  if (state == nullptr || !state->locked([](StateBytes& b) { b.clearSession(); })) return kRefused;
  return kOk;
}

}  // namespace userapi
