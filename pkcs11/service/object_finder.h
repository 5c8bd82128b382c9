// An object search between C_FindObjectsInit and C_FindObjectsFinal: a copy
// of the caller's template and one cursor over every object handle, the
// session objects of the process first, then the token's objects.
#pragma once
#include <vector>

#include "pkcs11_api.h"
#include "platform/secure.h"

namespace qeln::token {
class Slot;
}

namespace qeln::service {

class ObjectFinder {
 public:
  virtual ~ObjectFinder() = default;

  // Copies types, lengths and value bytes; a null value stays null.
  void setAttrTemplate(const CK_ATTRIBUTE* templ, CK_ULONG count);
  // Writes up to `maximum` matching handles and returns how many; the next
  // call goes on after the last one written. Private objects (private keys,
  // CKA_PRIVATE true) are left out while the slot is not logged in.
  // CKR_ARGUMENTS_BAD for a null array or a maximum of 0.
  CK_ULONG find(token::Slot* slot, CK_ULONG maximum, CK_OBJECT_HANDLE* handles);

  // Positions 0 to 34 are the session objects 36 to 70, positions 35 to 69
  // the token objects 1 to 35; kEnd once everything was visited.
  static constexpr int kEnd = 70;
  int findCursor() const { return findCursor_; }

 private:
  int findCursor_ = 0;
  std::vector<CK_ATTRIBUTE> template_;
  std::vector<plat::SecureBytes> values_;
};

}  // namespace qeln::service
