#include "tokenctl/transaction.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/debug_sink.h"
#include "platform/named_mutex.h"

namespace tokenctl {
namespace {

// The in-process lock comes first: the named mutex is recursive for its
// owning thread, so on its own it would not keep two threads of this process
// apart once either of them holds it.
std::recursive_mutex& processLock() {
  static std::recursive_mutex lock;
  return lock;
}

thread_local int tDepth = 0;
uint64_t gCallSerial = 0;  // under processLock
// Opened once per process (under processLock) and kept; the platform's named
// mutex costs one small file, and reopening it per call buys nothing.
std::unique_ptr<plat::NamedMutex> gNamed;
bool gNamedLocked = false;

void lockNamed() {
  if (!gNamed) {
    std::string error;
    gNamed = plat::NamedMutex::open(kControlMutexName, &error);
    if (!gNamed) {
      // The in-process lock still serialises this process; other processes
      // are on their own, as with a mutex that cannot be created.
      plat::debugPrintf("LumoraControl: transaction mutex unavailable: %s\n", error.c_str());
      return;
    }
  }
  plat::LockResult result = gNamed->lock(-1);
  gNamedLocked = result == plat::LockResult::Acquired || result == plat::LockResult::Abandoned;
}

}  // namespace

Transaction::Transaction() {
  processLock().lock();
  if (tDepth++ == 0) {
    lockNamed();
    ++gCallSerial;
  }
}

Transaction::~Transaction() {
  if (--tDepth == 0 && gNamedLocked) {
    gNamed->unlock();
    gNamedLocked = false;
  }
  processLock().unlock();
}

bool Transaction::heldByThisThread() { return tDepth > 0; }

uint64_t Transaction::callSerial() { return gCallSerial; }

}  // namespace tokenctl
