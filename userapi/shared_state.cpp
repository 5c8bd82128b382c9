/*
 * Attaches the process to one named block of shared bytes and serialises access to it. The first
 * instance() call takes the named mutex, maps the block and, if the mapping is new, writes the
 * initial values before letting go. From then on the bytes are reached through locked(), whose
 * StateBytes view must not be kept after the callback returns.
 */
#include "userapi/shared_state.h"

#include <cstring>
#include <mutex>

#include "platform/secure.h"

namespace userapi {

int32_t StateBytes::int32(size_t offset) const {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
                              static_cast<uint32_t>(bytes_[offset + 2]) << 16 |
                              static_cast<uint32_t>(bytes_[offset + 3]) << 24);
}

void StateBytes::setInt32(size_t offset, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // Lowest byte first: 99 is stored as 63 00 00 00 and -1 as four FF bytes.
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void StateBytes::initialise() {
  plat::secureZero(bytes_, state::kSize);
  setInt32(state::kCurrentUser, -1);
  setInt32(state::kSpare, -1);
  setInt32(state::kOpenHandle, -1);
}

void StateBytes::clearSession() {
  // The directory entries and the handle copy stay as they are, so a close does not remove them
  // from the block.
  setInt32(state::kCurrentUser, -1);
  setInt32(state::kPinLogin, 0);
  plat::secureZero(at(state::kPinCache), state::kPinCacheSize);
  setByte(state::kOpenFlag, 0);
  setInt32(state::kOpenHandle, -1);
}

namespace {
std::mutex gAttach;
std::unique_ptr<SharedState> gState;
}  // namespace

SharedState* SharedState::instance(std::string* error) {
  // gAttach orders the threads of this process; the named mutex orders the processes.
  std::lock_guard<std::mutex> guard(gAttach);
  if (gState) return gState.get();
  std::string why;
  auto mutex = plat::NamedMutex::open(kSharedStateMutexName, &why);
  if (!mutex) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  // Attach under the lock: a process that attaches right after the first
  // one must not read the block before its initial values are in.
  plat::NamedMutexLock lock(mutex.get());
  if (!lock.owns()) {
    if (error != nullptr) *error = "cannot take " + std::string(kSharedStateMutexName);
    return nullptr;
  }
  auto mapping = plat::FileMapping::open(kSharedStateName, state::kSize, &why);
  if (!mapping) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  if (mapping->first()) StateBytes(static_cast<uint8_t*>(mapping->data())).initialise();
  gState = std::make_unique<SharedState>(std::move(mutex), std::move(mapping));
  return gState.get();
}

void SharedState::release() {
  std::lock_guard<std::mutex> guard(gAttach);
  gState.reset();
}

bool SharedState::locked(const std::function<void(StateBytes&)>& work) {
  plat::NamedMutexLock lock(mutex_.get());
  // The work has not run here, so variables a caller captured still hold their starting values.
  if (!lock.owns()) return false;
  StateBytes bytes(static_cast<uint8_t*>(mapping_->data()));
  work(bytes);
  return true;
}

}  // namespace userapi
