/*
 * Builds an auto-reset event from a flag, a robust mutex and a condition variable placed in memory
 * that processes share. Both open and create map that memory through openSharedObject, handing it
 * initShared and isInitialised, and differ in whether the object may be created. After that,
 * signal sets the flag and wait consumes it, both under the shared mutex.
 */
#include "named_event.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "clock.h"
#include "paths.h"
#include "shared_object.h"

namespace plat {

struct NamedEvent::Shared {
  uint32_t magic;
  uint32_t signaled;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

namespace {
constexpr uint32_t kMagic = 0x4C45564E;  // "LEVN"
// initShared receives nothing but the memory, so create leaves the wanted starting state here;
// being per thread, it cannot be overwritten by another thread creating an event.
thread_local bool gInitialSignal = false;

void initShared(void* memory) {
  auto* s = static_cast<NamedEvent::Shared*>(memory);
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s->mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  // Must stay the clock that wait reads for its deadline, or timed waits would end at the wrong
  // moment.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&s->cond, &ca);
  pthread_condattr_destroy(&ca);
  s->signaled = gInitialSignal ? 1 : 0;
  // Written last with release order: whoever sees the magic through the acquire load in
  // isInitialised also sees the finished mutex, condition and flag.
  __atomic_store_n(&s->magic, kMagic, __ATOMIC_RELEASE);
}

bool isInitialised(const void* memory) {
  return __atomic_load_n(&static_cast<const NamedEvent::Shared*>(memory)->magic, __ATOMIC_ACQUIRE) == kMagic;
}

int lockRobust(pthread_mutex_t* m) {
  int rc = pthread_mutex_lock(m);
  if (rc == EOWNERDEAD) {
    // The owner died holding the mutex. The flag is a single word and needs no repair, so the
    // mutex is marked usable and the lock counts as taken.
    pthread_mutex_consistent(m);
    rc = 0;
  }
  return rc;
}
}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name) {
  std::unique_ptr<NamedEvent> e(new NamedEvent);
  void* memory = nullptr;
  e->fd_ = openSharedObject(objectPath(name, "event"), sizeof(Shared), false, initShared, isInitialised,
                            &memory, nullptr);
  if (e->fd_ < 0) return nullptr;
  e->shared_ = static_cast<Shared*>(memory);
  return e;
}

std::unique_ptr<NamedEvent> NamedEvent::create(const std::string& name, bool initiallySignaled) {
  std::unique_ptr<NamedEvent> e(new NamedEvent);
  void* memory = nullptr;
  gInitialSignal = initiallySignaled;
  e->fd_ = openSharedObject(objectPath(name, "event"), sizeof(Shared), true, initShared, isInitialised,
                            &memory, nullptr);
  if (e->fd_ < 0) return nullptr;
  e->shared_ = static_cast<Shared*>(memory);
  return e;
}

void NamedEvent::remove(const std::string& name) { unlink(objectPath(name, "event").c_str()); }

NamedEvent::~NamedEvent() {
  // Only this mapping goes; the mutex and condition are not destroyed, as other processes may
  // still be using them.
  if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
  if (fd_ >= 0) ::close(fd_);
}

WaitResult NamedEvent::wait(int64_t timeoutMs) {
  if (lockRobust(&shared_->mutex) != 0) return WaitResult::Failed;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  auto wait = realDuration(static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs)).count();
  deadline.tv_sec += static_cast<time_t>(wait / 1000000000);
  deadline.tv_nsec += static_cast<long>(wait % 1000000000);
  // Nanoseconds must stay below one second or the timed wait rejects the deadline. At 10.7 s, a
  // 2500 ms wait without speed-up gives 12 s and 1200000000 ns, carried to 13 s and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  WaitResult result = WaitResult::Signaled;
  // The loop rechecks the flag because a wake-up can be spurious or another waiter may have taken
  // the signal first. The deadline is absolute, so going round again does not lengthen the wait.
  while (shared_->signaled == 0) {
    int rc = timeoutMs < 0 ? pthread_cond_wait(&shared_->cond, &shared_->mutex)
                           : pthread_cond_timedwait(&shared_->cond, &shared_->mutex, &deadline);
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&shared_->mutex);
    } else if (rc == ETIMEDOUT) {
      result = WaitResult::Timeout;
      break;
    } else if (rc != 0) {
      result = WaitResult::Failed;
      break;
    }
  }
  if (result == WaitResult::Signaled) shared_->signaled = 0;  // auto-reset
  pthread_mutex_unlock(&shared_->mutex);
  return result;
}

void NamedEvent::signal() {
  if (lockRobust(&shared_->mutex) != 0) return;
  // The flag stays set until a wait takes it, so a signal sent with nobody waiting is kept, while
  // several in a row release just one wait.
  shared_->signaled = 1;
  pthread_cond_signal(&shared_->cond);
  pthread_mutex_unlock(&shared_->mutex);
}

}  // namespace plat
