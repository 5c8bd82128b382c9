/*
 * Places a robust, recursive pthread mutex in memory shared between processes and turns its return
 * codes into LockResult. NamedMutex::open maps the object, initialising it if needed, and lock and
 * unlock then work directly on the shared mutex. NamedMutexLock ties one successful lock to a
 * scope.
 */
#include "named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "clock.h"
#include "paths.h"
#include "shared_object.h"

namespace plat {

struct NamedMutex::Shared {
  uint32_t magic;
  pthread_mutex_t mutex;
};

namespace {
constexpr uint32_t kMagic = 0x4C4D5458;  // "LMTX"

void initShared(void* memory) {
  auto* s = static_cast<NamedMutex::Shared*>(memory);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  // Recursion counts: the owner must unlock as often as it locked before another thread can get
  // in.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&s->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  // The magic goes in last, with release order, so a process that finds it set never meets a
  // half-built mutex.
  __atomic_store_n(&s->magic, kMagic, __ATOMIC_RELEASE);
}

bool isInitialised(const void* memory) {
  return __atomic_load_n(&static_cast<const NamedMutex::Shared*>(memory)->magic, __ATOMIC_ACQUIRE) == kMagic;
}
}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::open(const std::string& name, std::string* error) {
  std::unique_ptr<NamedMutex> m(new NamedMutex);
  m->name_ = name;
  void* memory = nullptr;
  m->fd_ = openSharedObject(objectPath(name, "mutex"), sizeof(Shared), true, initShared, isInitialised,
                            &memory, error);
  if (m->fd_ < 0) return nullptr;
  m->shared_ = static_cast<Shared*>(memory);
  return m;
}

NamedMutex::~NamedMutex() {
  if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
  if (fd_ >= 0) ::close(fd_);
}

LockResult NamedMutex::lock(int64_t timeoutMs) {
  int rc;
  if (timeoutMs < 0) {
    rc = pthread_mutex_lock(&shared_->mutex);
  } else {
    timespec deadline{};
    // pthread_mutex_timedlock measures its deadline on the realtime clock, unlike the monotonic
    // one used for events, so a change of system time can shift this time-out.
    clock_gettime(CLOCK_REALTIME, &deadline);
    auto wait = realDuration(static_cast<uint64_t>(timeoutMs)).count();
    deadline.tv_sec += static_cast<time_t>(wait / 1000000000);
    deadline.tv_nsec += static_cast<long>(wait % 1000000000);
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    rc = pthread_mutex_timedlock(&shared_->mutex, &deadline);
  }
  switch (rc) {
    case 0:
      return LockResult::Acquired;
    case EOWNERDEAD:
      // Must happen before the unlock, or the mutex becomes permanently unusable for everyone. The
      // caller now owns it, but the data it protects may be half updated.
      pthread_mutex_consistent(&shared_->mutex);
      return LockResult::Abandoned;
    case ETIMEDOUT:
      return LockResult::Timeout;
    default:
      return LockResult::Failed;
  }
}

void NamedMutex::unlock() { pthread_mutex_unlock(&shared_->mutex); }

NamedMutexLock::NamedMutexLock(NamedMutex* mutex, int64_t timeoutMs) : mutex_(mutex) {
  // A null mutex is accepted: the result stays Failed, owns() is false and the destructor unlocks
  // nothing.
  if (mutex_ == nullptr) return;
  result_ = mutex_->lock(timeoutMs);
  // Abandoned counts as owned too; leaving it out would keep the mutex locked after the scope
  // ends.
  owns_ = result_ == LockResult::Acquired || result_ == LockResult::Abandoned;
}

NamedMutexLock::~NamedMutexLock() {
  if (owns_) mutex_->unlock();
}

}  // namespace plat
