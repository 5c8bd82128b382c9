// One PKCS#11 slot: a listed token (or none, for the dummy slot).
#pragma once
#include <memory>
#include <string>

#include "pkcs11_api.h"
#include "token/token.h"

namespace qeln::token {

class Slot {
 public:
  Slot(CK_SLOT_ID id, std::string description, std::unique_ptr<Token> token);
  virtual ~Slot() = default;

  CK_SLOT_ID slotID() const { return id_; }
  const std::string& description() const { return description_; }
  // Null for the dummy slot.
  Token* token() const { return token_.get(); }

 private:
  CK_SLOT_ID id_;
  std::string description_;
  std::unique_ptr<Token> token_;
};

}  // namespace qeln::token
