// The root of the object model: owns the slot controller while loaded.
#pragma once
#include <memory>

#include "session/session_pool.h"
#include "token/slot_controller.h"

namespace qeln::token {

class QelnCryptoki {
 public:
  virtual ~QelnCryptoki() = default;
  // CKR_CRYPTOKI_ALREADY_INITIALIZED when loaded, else load().
  void initialize();
  void load();
  void unload();
  bool loaded() const { return slotController_ != nullptr; }
  // Throws CKR_CRYPTOKI_NOT_INITIALIZED while not loaded.
  SlotController& slotController() const;
  // The process's session handles; CKR_CRYPTOKI_NOT_INITIALIZED while not
  // loaded.
  session::SessionPool& sessionPool() const;

  static QelnCryptoki& instance();

 private:
  std::unique_ptr<SlotController> slotController_;
  std::unique_ptr<session::SessionPool> sessionPool_;
};

}  // namespace qeln::token
