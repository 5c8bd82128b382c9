#include "userapi/user_api.h"

#include <cstring>
#include <memory>

#include "platform/debug_sink.h"
#include "platform/message_box.h"
#include "ui/view_choice.h"
#include "userapi/directory.h"
#include "userapi/prompt_dialog.h"
#include "userapi/prompt_texts.h"
#include "userapi/result_codes.h"

namespace userapi {

namespace {
constexpr unsigned kCaptureTimeoutMs = 25000;
constexpr uint8_t kCloseCommand[] = {0x52, 0x56};  // "RV"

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
  // Tested before the comparison: a caller passing -1 would otherwise match the closed state.
  if (open == -1) return kNotOpen;
  return handle != open ? kBadArgument : kOk;
}

int32_t UserApi::open(int32_t* handle) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (handle == nullptr) return kBadArgument;
  SharedState* state = shared();
  if (state == nullptr) return kLoadFailed;
  std::string problem;
  if (!device_.load(reinterpret_cast<const void*>(&UserApi::instance), &problem)) {
    plat::debugPrintf("LumoraTokenAPI: %s\n", problem.c_str());
    // The message names the file: a library with a missing entry is there.
    if (!device_.loaded()) plat::messageBox(text::kLibraryMissingBox);
    return kLoadFailed;
  }
  if (device_.getDeviceCount() == 0) return kNoDevice;
  device_.selectDevice();
  if (device_.selectApplet(kTokenApplet80, sizeof kTokenApplet80) != 0) return kRefused;
  *handle = kHandle;
  if (!state->locked([](StateBytes& b) {
        b.setByte(state::kOpenFlag, 1);
        b.setInt32(state::kOpenHandle, kHandle);
        // Overwrites the entries of an earlier session with the character '0' (0x30), not with
        // zero bytes.
        std::memset(b.at(0), '0', state::kDirectoryBytes);
      }))
    return kLoadFailed;
  return kOk;
}

int32_t UserApi::close(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  if (!bound()) return kRefused;
  // The shared session is cleared only after the token answers 9000; a refused close leaves handle
  // and PIN login in place.
  if (channel_.case3(0xFE, 0x66, 0x00, 0x01, sizeof kCloseCommand, kCloseCommand) != 0 ||
      channel_.statusWord() != 0x9000)
    return kRefused;
  SharedState* state = shared();
  if (state == nullptr || !state->locked([](StateBytes& b) { b.clearSession(); })) return kRefused;
  return kOk;
}

int32_t UserApi::findCurrentUser(int32_t* user) {
  *user = -1;
  if (!bound()) return kTransport;
  uint8_t slot = FingerDevice::kNoMatchSlot;
  uint8_t mode = 0;
  if (device_.certifyResult(&slot, &mode) != 0) {
    channel_.setTransport(1);
    SharedState* state = shared();
    if (state != nullptr) state->locked([](StateBytes& b) { b.setInt32(state::kCurrentUser, -1); });
    return kTransport;
  }
  SharedState* state = shared();
  if (state == nullptr) return kTransport;
  state->locked([&](StateBytes& b) {
    *user = personForFinger(b, slot);
    b.setInt32(state::kCurrentUser, *user);
  });
  return kOk;
}

int32_t UserApi::storeMatch(uint8_t fingerSlot) {
  SharedState* state = shared();
  if (state == nullptr) return kLoadFailed;
  // The user is set inside the callback, on a view of the block handed out under its lock.
  const int read = readTokenDirectory(channel_, *state, true, [&](StateBytes& b) {
    b.setInt32(state::kCurrentUser, personForFinger(b, fingerSlot));
  });
  return read == 0 ? kOk : kLoadFailed;
}

int32_t UserApi::loginBioAuth(int32_t handle) {
  // Held until the prompt closes, so calls from other threads wait for it. The mutex is recursive,
  // so code the prompt runs on this thread can take it again.
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t checked = checkHandle(handle); checked != kOk) return checked;
  if (!bound()) return kTransport;
  if (device_.hasCaptureTimeout()) device_.setCaptureTimeout(kCaptureTimeoutMs);
  CViewMsgDlg prompt(device_, [this](uint8_t slot) { return storeMatch(slot); });
  // Declared after the prompt and therefore destroyed before it, since the view is built from the
  // prompt's layout.
  std::unique_ptr<ui::View> view = ui::openView(prompt.layout(), reinterpret_cast<const void*>(&UserApi::instance));
  if (!view) return prompt.result();
  if (ui::runModal(prompt, *view) == plat::IDOK) return kOk;
  return prompt.result();
}

}  // namespace userapi
