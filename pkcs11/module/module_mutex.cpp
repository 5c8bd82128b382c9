/*
 * Opens a named mutex at construction, under a second name if the first fails, and turns the
 * results of waiting on it into small integer codes. The handle is chosen once: if neither name
 * opens, it stays null and both lock() and unLock() return 3 without touching a mutex.
 */
#include "module_mutex.h"

#include "log/log_facade.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace qeln::module {

namespace {
constexpr const char* kMutexName = "Local\\Corvik30_mutex";
constexpr const char* kFallbackName = "Local\\Corvik30P1_mutex";
// Every taker pauses after the wait, free mutex or not.
constexpr uint64_t kPauseAfterWaitMs = 100;
}  // namespace

MutexWin32::MutexWin32() {
  std::string error;
  handle_ = plat::NamedMutex::open(kMutexName, &error);
  base::logDebug("(%s) CreateMutex result : %s", "MutexWin32::MutexWin32", handle_ ? "ok" : error.c_str());
  if (!handle_) {
    base::logDebug("(%s) Create Corvik30P1_mutex!!", "MutexWin32::MutexWin32");
    // A failure of this second attempt is not logged here; it shows later as code 3 from lock().
    handle_ = plat::NamedMutex::open(kFallbackName, &error);
  }
}

int MutexWin32::lock() {
  unsigned tid = plat::currentThreadId();
  base::logDebug("(%s) lock( %0X )", "MutexWin32::lock", tid);
  if (!handle_) {
    base::logDebug("(%s) Mutex handle is NULL!!!", "MutexWin32::lock");
    return 3;
  }
  plat::LockResult r = handle_->lock(-1);
  // The pause comes after the wait, so a caller that took the mutex spends these 100 ms holding
  // it.
  plat::sleepMs(kPauseAfterWaitMs);
  switch (r) {
    case plat::LockResult::Acquired:
      base::logDebug("(%s) WaitForSingleObject WAIT_OBJECT_0 (%0X)", "MutexWin32::lock", tid);
      return 0;
    case plat::LockResult::Abandoned:
      base::logDebug("(%s) WaitForSingleObject WAIT_ABANDONED", "MutexWin32::lock");
      return 2;
    case plat::LockResult::Timeout:
      base::logDebug("(%s) WaitForSingleObject WAIT_TIMEOUT", "MutexWin32::lock");
      return 2;
    case plat::LockResult::Failed:
    default:
      base::logDebug("(%s) WaitForSingleObject WAIT_FAILED : %08X", "MutexWin32::lock", 0u);
      return 1;
  }
}

int MutexWin32::unLock() {
  base::logDebug("(%s) unlock(%0X)", "MutexWin32::unLock", plat::currentThreadId());
  if (!handle_) return 3;
  handle_->unlock();
  return 0;
}

}  // namespace qeln::module
