// BioSharedState: the 116 bytes every process of the user that loads the
// library shares (directory entries, current user, PIN login, open handle,
// PIN cache), in a per-user named mapping. The first process to attach
// writes the initial values, the last to detach wipes the block. Every
// access holds the process-shared lock, so a read-modify-write of one
// process never interleaves with another's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_mapping.h"
#include "platform/named_mutex.h"

namespace userapi {

inline constexpr const char* kSharedStateName = "LUMORA_BIO_SHARED_STATE";
inline constexpr const char* kSharedStateMutexName = "LUMORA_BIO_SHARED_STATE_MUTEX";

namespace state {
inline constexpr size_t kSize = 116;
inline constexpr size_t kPersonEntries = 0;  // three 20-byte person entries
inline constexpr size_t kPersonEntrySize = 20;
inline constexpr int kPersonCount = 3;
inline constexpr size_t kBusinessEntry = 60;  // 16 bytes
inline constexpr size_t kBusinessEntrySize = 16;
inline constexpr size_t kDirectoryBytes = 76;  // persons and business entry
inline constexpr size_t kCurrentUser = 76;     // int32, -1 none
inline constexpr size_t kPinLogin = 80;        // int32 flag
inline constexpr size_t kSpare = 84;           // int32, -1
inline constexpr size_t kOpenHandle = 88;      // int32, -1 closed, 99 open
inline constexpr size_t kOpenFlag = 92;        // byte
inline constexpr size_t kPinCache = 96;        // 16 bytes
inline constexpr size_t kPinCacheSize = 16;
inline constexpr size_t kHandleCopy = 112;     // int32
}  // namespace state

// The block's bytes, read and written at the layout's offsets (integers
// little-endian). Only handed out while the lock is held.
class StateBytes {
 public:
  explicit StateBytes(uint8_t* bytes) : bytes_(bytes) {}
  int32_t int32(size_t offset) const;
  void setInt32(size_t offset, int32_t value);
  uint8_t byte(size_t offset) const { return bytes_[offset]; }
  void setByte(size_t offset, uint8_t value) { bytes_[offset] = value; }
  uint8_t* at(size_t offset) { return bytes_ + offset; }
  const uint8_t* at(size_t offset) const { return bytes_ + offset; }

  // The values the block holds before any process has written it.
  void initialise();
  // The close's clearing: no user, no PIN login, PIN cache wiped, closed.
  void clearSession();

 private:
  uint8_t* bytes_;
};

class SharedState {
 public:
  // Attaches (once per process; later calls return the same block). Null
  // with `error` filled when the mapping or its lock cannot be opened.
  static SharedState* instance(std::string* error = nullptr);
  // Detaches this process (the library's unload); the last one wipes.
  static void release();

  // Runs `work` with the block locked. False when the lock failed.
  bool locked(const std::function<void(StateBytes&)>& work);

  SharedState(std::unique_ptr<plat::NamedMutex> mutex, std::unique_ptr<plat::FileMapping> mapping)
      : mutex_(std::move(mutex)), mapping_(std::move(mapping)) {}

 private:
  std::unique_ptr<plat::NamedMutex> mutex_;
  std::unique_ptr<plat::FileMapping> mapping_;
};

}  // namespace userapi
