// Turns the control library's token list into slots, one per token; a single
// "Dummy Slot" without a token when none is listed.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pkcs11_api.h"
#include "token/slot.h"

namespace qeln::token {

// Listed under this name, a device is counted but gets no slot.
constexpr const char* kSkippedTokenName = "Zezevu Zovaruro Zirez";

class SlotController {
 public:
  virtual ~SlotController() = default;
  void load();
  void getSlotList(CK_SLOT_ID* list, CK_ULONG* count) const;
  Slot* getSlot(CK_SLOT_ID id) const { return sharedSlot(id).get(); }
  // The slot, shared with an entry point that works in it: a C_Finalize on
  // another thread meanwhile leaves it to that entry point until it is done.
  const std::shared_ptr<Slot>& sharedSlot(CK_SLOT_ID id) const;
  const std::vector<std::shared_ptr<Slot>>& slots() const { return slots_; }

  // The token list as NUL-separated names within `length` bytes.
  static std::vector<std::string> splitNames(const char* buffer, size_t length);

 private:
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace qeln::token
