#include "model_lock.h"

#include <mutex>

#include "platform/lasting.h"

namespace qeln::module {

namespace {
// Threads of the host may still call in while the process exits.
std::mutex& modelMutex() {
  static plat::Lasting<std::mutex> mutex;
  return *mutex;
}
thread_local int heldDepth = 0;
}  // namespace

ModelLock::Hold::Hold() {
  if (heldDepth == 0) modelMutex().lock();
  ++heldDepth;
}

ModelLock::Hold::~Hold() {
  if (--heldDepth == 0) modelMutex().unlock();
}

ModelLock::Released::Released() : depth_(heldDepth) {
  if (depth_ == 0) return;
  heldDepth = 0;
  modelMutex().unlock();
}

ModelLock::Released::~Released() {
  if (depth_ == 0) return;
  modelMutex().lock();
  heldDepth = depth_;
}

int ModelLock::depth() { return heldDepth; }

}  // namespace qeln::module
