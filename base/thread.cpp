#include "base/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <new>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"

// An unnamed mutex that behaves as a Windows mutex: recursive, and robust so
// that a thread ending while it holds it leaves it abandoned, not locked.
struct QVMutexObject {
  pthread_mutex_t mutex;
};

// An auto-reset event: one signal releases one waiter, and a signal with no
// waiter stays set until the next wait takes it.
struct QVCondObject {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;
};

// The start function's result outlives the handle when the thread is
// detached, so the two share it.
struct QVThreadObject {
  std::thread thread;
  std::shared_ptr<void*> result;
};

namespace {

int waitForMutex(QVMutex mutex) {
  int rc = pthread_mutex_lock(&mutex->mutex);
  if (rc == 0) return 0;
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&mutex->mutex);
    return QV_THREAD_WAIT_ABANDONED;
  }
  return -1;
}

// Releases one level of the caller's ownership; false when it holds none.
bool releaseMutex(QVMutex mutex) { return pthread_mutex_unlock(&mutex->mutex) == 0; }

// Takes the signal; false when the time-out passed first (timeoutMs < 0 waits
// without limit).
bool waitForEvent(QVCond cond, int64_t timeoutMs) {
  std::unique_lock<std::mutex> hold(cond->lock);
  auto isSet = [cond] { return cond->signalled; };
  if (timeoutMs < 0) {
    cond->changed.wait(hold, isSet);
  } else if (!cond->changed.wait_for(hold, plat::realDuration(uint64_t(timeoutMs)), isSet)) {
    return false;
  }
  cond->signalled = false;
  return true;
}

}  // namespace

// The exports catch everything: no exception may reach a C caller.
extern "C" {

int QVThread_MutexInit(QVMutex* out, const void* /*attributes*/) {
  if (out == nullptr) return QV_THREAD_NULL_ARGUMENT;
  auto* m = new (std::nothrow) QVMutexObject;
  if (m == nullptr) return ENOMEM;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&m->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete m;
    return rc;
  }
  *out = m;
  return 0;
}

int QVThread_MutexDestroy(QVMutex mutex) {
  if (mutex == nullptr) return QV_THREAD_NULL_ARGUMENT;
  if (pthread_mutex_destroy(&mutex->mutex) != 0) return 0;
  delete mutex;
  return 1;
}

int QVThread_MutexLock(QVMutex mutex) {
  if (mutex == nullptr) return QV_THREAD_NULL_ARGUMENT;
  return waitForMutex(mutex);
}

int QVThread_MutexUnlock(QVMutex mutex) {
  if (mutex == nullptr) return QV_THREAD_NULL_ARGUMENT;
  return releaseMutex(mutex) ? 1 : 0;
}

int QVThread_CondInit(QVCond* out, const void* /*attributes*/) {
  if (out == nullptr) return QV_THREAD_NULL_ARGUMENT;
  // A failed creation is reported, so that no caller goes on with an
  // uninitialised handle.
  auto* c = new (std::nothrow) QVCondObject;
  if (c == nullptr) return ENOMEM;
  *out = c;
  return 0;
}

int QVThread_CondDestroy(QVCond cond) {
  if (cond == nullptr) return QV_THREAD_NULL_ARGUMENT;
  delete cond;
  return 1;
}

int QVThread_CondSignal(QVCond cond) try {
  if (cond == nullptr) return QV_THREAD_NULL_ARGUMENT;
  {
    std::lock_guard<std::mutex> hold(cond->lock);
    cond->signalled = true;
  }
  cond->changed.notify_one();
  return 1;
} catch (...) {
  return 0;
}

int QVThread_CondWait(QVCond cond, QVMutex mutex) try {
  if (cond == nullptr || mutex == nullptr) return QV_THREAD_NULL_ARGUMENT;
  releaseMutex(mutex);
  waitForEvent(cond, -1);
  return waitForMutex(mutex);
} catch (...) {
  return -1;
}

int QVThread_CondTimedwait(QVCond cond, QVMutex mutex, const QVTimeout* timeout) try {
  if (cond == nullptr || mutex == nullptr || timeout == nullptr) return QV_THREAD_NULL_ARGUMENT;
  int64_t ms = int64_t(timeout->seconds) * 1000 + timeout->nanoseconds / 1000000;
  if (ms < 0) ms = 0;
  releaseMutex(mutex);
  waitForEvent(cond, ms);
  return waitForMutex(mutex);
} catch (...) {
  return -1;
}

int QVThread_Create(QVThread* out, const void* /*attributes*/, QVThreadStart start, void* argument) {
  if (out == nullptr || start == nullptr) return -1;
  auto* t = new (std::nothrow) QVThreadObject;
  if (t == nullptr) return -1;
  try {
    t->result = std::make_shared<void*>(nullptr);
    t->thread = std::thread([result = t->result, start, argument] { *result = start(argument); });
  } catch (...) {
    delete t;
    return -1;
  }
  *out = t;
  return 0;
}

int QVThread_Join(QVThread thread, void** result) try {
  if (thread == nullptr) return 0;
  // Waits for the thread, as a caller of a join expects, and releases it.
  if (thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id()) {
    thread->thread.join();
    if (result != nullptr) *result = *thread->result;
    delete thread;
  }
  return 0;
} catch (...) {
  return -1;
}

int QVThread_Detach(QVThread thread) try {
  if (thread != nullptr && thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id()) {
    thread->thread.detach();
    delete thread;
  }
  return 0;
} catch (...) {
  return -1;
}

int QVThread_Pause(void) {
  pause();
  return 0;
}

int QVThread_Getpid(void) { return int(plat::currentProcessId()); }
int QVThread_Self(void) { return int(plat::currentProcessId()); }
void QVThread_FreeTypes(void* block) { std::free(block); }

int QVThread_AttrGetschedparam(const void*, void*) { return QV_THREAD_NOT_SUPPORTED; }
int QVThread_AttrSetschedparam(void*, const void*) { return QV_THREAD_NOT_SUPPORTED; }

int QVThread_Waitpid(int, int*, int) { return QV_THREAD_UNAVAILABLE; }
int QVThread_Wait(int*) { return QV_THREAD_UNAVAILABLE; }
int QVThread_Fork(void) { return QV_THREAD_UNAVAILABLE; }
int QVThread_Getppid(void) { return QV_THREAD_UNAVAILABLE; }
int QVThread_AttrLength(void) { return QV_THREAD_UNAVAILABLE; }
int QVThread_CondAttrLength(void) { return QV_THREAD_UNAVAILABLE; }
int QVThread_CondLength(void) { return QV_THREAD_UNAVAILABLE; }
int QVThread_MutexAttrLength(void) { return QV_THREAD_UNAVAILABLE; }
int QVThread_MutexLength(void) { return QV_THREAD_UNAVAILABLE; }

int QVThread_CondBroadcast(QVCond) { return 0; }
int QVThread_AttrDestroy(void*) { return 0; }
int QVThread_AttrGetdetachstate(const void*, int*) { return 0; }
int QVThread_AttrGetinheritsched(const void*, int*) { return 0; }
int QVThread_AttrGetschedpolicy(const void*, int*) { return 0; }
int QVThread_AttrGetscope(const void*, int*) { return 0; }
int QVThread_AttrGetstacksize(const void*, uint64_t*) { return 0; }
int QVThread_AttrInit(void*) { return 0; }
int QVThread_AttrSetdetachstate(void*, int) { return 0; }
int QVThread_AttrSetinheritsched(void*, int) { return 0; }
int QVThread_AttrSetschedpolicy(void*, int) { return 0; }
int QVThread_AttrSetscope(void*, int) { return 0; }
int QVThread_AttrSetstacksize(void*, uint64_t) { return 0; }
int QVThread_CondAttrDestory(void*) { return 0; }
int QVThread_CondAttrInit(void*) { return 0; }
int QVThread_MutexAttrDestroy(void*) { return 0; }
int QVThread_MutexAttrGettype(const void*, int*) { return 0; }
int QVThread_MutexAttrInit(void*) { return 0; }
int QVThread_MutexAttrSetpshared(void*, int) { return 0; }
int QVThread_MutexAttrSettype(void*, int) { return 0; }
int QVThread_Setsid(void) { return 0; }

}  // extern "C"
