// Named mutex shared by processes and threads (the Windows named mutex
// stand-in): recursive for the owning thread, and when an owner dies while
// holding it the next waiter is told so (an abandoned mutex).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

enum class LockResult { Acquired, Abandoned, Timeout, Failed };

class NamedMutex {
 public:
  // Opens or creates the mutex `name` in the caller's per-user namespace.
  // Returns null and fills `error` when it cannot be created.
  static std::unique_ptr<NamedMutex> open(const std::string& name, std::string* error = nullptr);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // timeoutMs < 0 waits without limit. Abandoned means acquired, but the
  // previous owner died holding it.
  LockResult lock(int64_t timeoutMs = -1);
  void unlock();
  const std::string& name() const { return name_; }

 // The process-shared part, defined in the source.
  struct Shared;

 private:
  NamedMutex() = default;
  std::string name_;
  int fd_ = -1;
  Shared* shared_ = nullptr;
};

// Scoped ownership; unlocks on every exit path.
class NamedMutexLock {
 public:
  explicit NamedMutexLock(NamedMutex* mutex, int64_t timeoutMs = -1);
  ~NamedMutexLock();
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;
  bool owns() const { return owns_; }
  LockResult result() const { return result_; }

 private:
  NamedMutex* mutex_;
  LockResult result_ = LockResult::Failed;
  bool owns_ = false;
};

}  // namespace plat
