// The module mutex: one named mutex that serialises the state-changing entry
// points of every process that loads the module.
#pragma once
#include <memory>

#include "platform/named_mutex.h"

namespace qeln::module {

class Mutex {
 public:
  virtual ~Mutex() = default;
  // 0 taken, 1 wait failed, 2 abandoned (owned all the same) or time-out,
  // 3 no mutex.
  virtual int lock() = 0;
  // 0 released, 3 release failed.
  virtual int unLock() = 0;
};

class MutexWin32 : public Mutex {
 public:
  MutexWin32();
  int lock() override;
  int unLock() override;

 private:
  std::unique_ptr<plat::NamedMutex> handle_;
};

}  // namespace qeln::module
