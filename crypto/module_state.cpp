/*
 * Keeps the module's state word and decides whether guarded functions may run. The first guarded
 * call runs the self-tests under a lock, and their result moves the state to operational or
 * failed. Later calls just read the state. The state and flags are atomics, so they can be read
 * without the lock.
 */
#include "crypto/module_state.h"

#include <atomic>
#include <mutex>

#include "crypto/internal/random_generator.h"
#include "crypto/selftest_registry.h"
#include "crypto/status.h"
#include "platform/lasting.h"

namespace {

std::atomic<int32_t> g_state{QV_STATE_NOT_TESTED};
std::atomic<int32_t> g_selfTestsPassed{0};
std::atomic<int32_t> g_nonApproved{0};

// Process-local, created on first use and kept for the process; recursive
// because the self-tests run through guarded entries that initialise again.
std::recursive_mutex& selfTestLock() {
  static plat::Lasting<std::recursive_mutex> lock;
  return *lock;
}

}  // namespace

extern "C" {

int QVCrypto_SelfTest(void) {
  std::lock_guard<std::recursive_mutex> hold(selfTestLock());
  // Set before the first test: the guarded functions that the tests call then pass the state check
  // and do not start another run.
  g_state = QV_STATE_SELFTEST;
  int count = 0;
  const QVSelfTestEntry* tests = QVCrypto_SelfTestList(&count);
  for (int i = 0; i < count; ++i) {
    int status = tests[i].run();
    if (status != QV_OK) return status;
  }
  return QV_OK;
}

int QVCrypto_Initialize(void) {
  if (g_selfTestsPassed == 1 || g_state != QV_STATE_NOT_TESTED) return QV_OK;
  std::lock_guard<std::recursive_mutex> hold(selfTestLock());
  // A second thread that waited here finds the run done.
  if (g_selfTestsPassed == 1 || g_state != QV_STATE_NOT_TESTED) return QV_OK;
  if (QVCrypto_SelfTest() != QV_OK) {
    // Initialisation starts from the untested state only, so a failure is not retried by later
    // guarded calls.
    g_state = QV_STATE_FAILED;
  } else {
    g_state = QV_STATE_OPERATIONAL;
    g_selfTestsPassed = 1;
  }
  return QV_OK;
}

int QVCrypto_Finalize(void) {
  qv::releaseProcessGenerator();
  return QV_OK;
}

int QVCrypto_SetNonApprovedMode(int mode) {
  if (mode == 0 || mode == 1) g_nonApproved = mode;
  return QV_OK;
}

int QVCrypto_GetNonApprovedMode(void) { return g_nonApproved; }

int QVCrypto_GetState(void) { return g_state; }

int QVCrypto_CheckState(void) {
  // Read once, so both comparisons see the same value even if another thread changes the state.
  int32_t state = g_state;
  return state == QV_STATE_OPERATIONAL || state == QV_STATE_SELFTEST ? QV_OK : QV_ERR_NOT_OPERATIONAL;
}

int QVCrypto_EntryGuard(void) {
  QVCrypto_Initialize();
  return QVCrypto_CheckState();
}

}  // extern "C"
