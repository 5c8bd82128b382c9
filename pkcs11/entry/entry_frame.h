// The frame every implemented entry point shares: the module mutex for the
// state-changing ones, the object model's lock, the start and end lines, and
// the catching of the object model's CK_RV (nothing else escapes to the
// caller).
#pragma once
#include <new>
#include <optional>
#include <type_traits>

#include "log/log_facade.h"
#include "module/model_lock.h"
#include "module/module_state.h"
#include "pkcs11_api.h"

namespace qeln::entry {

enum class ModuleLock { Skip, Take };

// Holds the module mutex from construction to the end of the scope. The wait
// for it (without limit, then the mutex's pause) lets go of the object
// model's lock, which other threads may need meanwhile.
class ModuleMutexHold {
 public:
  explicit ModuleMutexHold(module::Mutex* mutex) : mutex_(mutex) {
    if (mutex_ == nullptr) return;
    module::ModelLock::Released waiting;
    mutex_->lock();
  }
  ~ModuleMutexHold() {
    if (mutex_ != nullptr) mutex_->unLock();
  }
  ModuleMutexHold(const ModuleMutexHold&) = delete;
  ModuleMutexHold& operator=(const ModuleMutexHold&) = delete;

 private:
  module::Mutex* mutex_;
};

// What the work of an entry point hands back when it may stop early: a value
// returns at once, with no error line and no end line (the argument checks
// that come before the work proper); kGoOn runs on to the end line. Work that
// never stops early returns nothing.
using Early = std::optional<CK_RV>;
inline constexpr Early kGoOn = std::nullopt;

template <typename Work>
CK_RV runEntry(const char* name, ModuleLock lock, const char* endWord, Work&& work) noexcept {
  try {
    module::ModuleState& state = module::moduleState();
    ModuleMutexHold hold(lock == ModuleLock::Take ? state.mutex.get() : nullptr);
    module::ModelLock::Hold model;
    base::logDebug("(%s) start.", name);
    try {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
      } else {
        const Early early = work();
        if (early) return *early;
      }
    } catch (CK_RV rv) {
      base::logDebug("(%s) error rv : %lx", name, rv);
      return rv;
    }
    base::logDebug("(%s) %s.", name, endWord);
    return CKR_OK;
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

}  // namespace qeln::entry
