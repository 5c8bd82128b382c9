#include "slot.h"

namespace qeln::token {

Slot::Slot(CK_SLOT_ID id, std::string description, std::unique_ptr<Token> token)
    : id_(id), description_(std::move(description)), token_(std::move(token)) {
  if (description_.size() > 31) description_.resize(31);
}

}  // namespace qeln::token
