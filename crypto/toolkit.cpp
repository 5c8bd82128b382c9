#include "crypto/toolkit.h"

#include <atomic>
#include <mutex>
#include <new>

#include "base/log.h"
#include "crypto/bigint/bn_random.h"
#include "crypto/internal/random_generator.h"
#include "crypto/module_state.h"
#include "crypto/status.h"

extern "C" {
QVBaseApi g_QVBaseApi;
QVCryptoOps g_QVCryptoOps;
QVServiceApi g_QVServiceApi;
}

// The instance marks that the start-up ran; it holds nothing.
struct QVToolkit {};

namespace {

std::atomic<QVToolkit*> g_instance{nullptr};

}  // namespace

// crypto_slots.cpp
void fillCryptoCoreSlots(QVCryptoOps* ops);

extern "C" {

QVToolkit* QVToolkit_GetInstance(void) {
  if (QVToolkit* existing = g_instance.load()) return existing;
  // The module's load runs this first; the lock only keeps two early
  // callers from filling the tables twice.
  static std::mutex startupLock;
  std::lock_guard<std::mutex> hold(startupLock);
  if (QVToolkit* existing = g_instance.load()) return existing;
  auto* instance = new (std::nothrow) QVToolkit;
  if (instance == nullptr) return nullptr;

  QVBase_FillApi(&g_QVBaseApi);
  fillCryptoCoreSlots(&g_QVCryptoOps);
  g_QVServiceApi.word0 = 0;
  QVToolkitTables tables{&g_QVBaseApi, &g_QVCryptoOps, &g_QVServiceApi};
  int count = 0;
  const QVTableFiller* fillers = QVToolkit_TableFillers(&count);
  for (int i = 0; i < count; ++i) fillers[i](&tables);

  // The outcome of the self-tests is the module state word; the start-up
  // goes on either way.
  g_QVCryptoOps.initialize();
  g_QVCryptoOps.setNonApprovedMode(1);
  g_instance.store(instance);
  return instance;
}

int QVToolkit_Startup(void) {
  try {
    return QVToolkit_GetInstance() != nullptr ? QV_OK : QV_ERR_MEMORY;
  } catch (...) {
    return QV_ERR_MEMORY;
  }
}

void QVToolkit_Cleanup(void) {
  delete g_instance.exchange(nullptr);
  qv::closeProcessGenerator();
  QVLog_Shutdown();
  qvbn::releaseLibraryContext();
}

}  // extern "C"
