#include "object_finder.h"

#include "log/log_facade.h"
#include "session/session_objects.h"
#include "token/ck_error.h"
#include "token/slot.h"

namespace qeln::service {

namespace {
constexpr int kSessionPositions = session::kSessionObjectCount;

struct Candidate {
  const object::AttrList* list;
  CK_OBJECT_HANDLE handle;
};

Candidate candidateAt(int position, token::Token* token) {
  if (position < kSessionPositions) {
    const CK_OBJECT_HANDLE h = session::kFirstSessionObject + static_cast<CK_OBJECT_HANDLE>(position);
    return {session::SessionObjects::instance().list(h), h};
  }
  const int n = position - kSessionPositions;
  if (token == nullptr) return {nullptr, 0};
  return {token->attrLists()[n].get(), static_cast<CK_OBJECT_HANDLE>(n) + 1};
}
}  // namespace

void ObjectFinder::setAttrTemplate(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::service::ObjectFinder::setAttrTemplate";
  base::logDebug("%s start.", kName);
  template_.clear();
  values_.clear();
  if (count == 0) return;
  if (templ == nullptr) fail(CKR_ARGUMENTS_BAD);
  values_.resize(count);
  template_.resize(count);
  for (CK_ULONG i = 0; i < count; ++i) {
    template_[i] = templ[i];
    if (templ[i].pValue == nullptr) continue;
    const auto* bytes = static_cast<const uint8_t*>(templ[i].pValue);
    values_[i].assign(bytes, bytes + templ[i].ulValueLen);
    template_[i].pValue = values_[i].data();
  }
  base::logDebug("%s end.", kName);
}

CK_ULONG ObjectFinder::find(token::Slot* slot, CK_ULONG maximum, CK_OBJECT_HANDLE* handles) {
  static const char* kName = "qeln::service::ObjectFinder::find";
  base::logDebug("%s start.", kName);
  if (handles == nullptr || maximum == 0) fail(CKR_ARGUMENTS_BAD);
  token::Token* token = slot != nullptr ? slot->token() : nullptr;
  const bool loggedIn = slot != nullptr && slot->sessionHandler() != nullptr && slot->sessionHandler()->loggedIn();
  if (token != nullptr && findCursor_ < kEnd) token->copyIn();

  CK_ULONG found = 0;
  while (findCursor_ < kEnd && found < maximum) {
    const Candidate c = candidateAt(findCursor_++, token);
    if (c.list == nullptr) continue;
    if (!loggedIn && object::Object::isLoginOnly(*c.list)) continue;
    if (!template_.empty() && !object::Object::isMatch(*c.list, template_.data(), template_.size())) continue;
    handles[found++] = c.handle;
  }
  base::logDebug("%s found: [%lu]", kName, found);
  base::logDebug("%s end.", kName);
  return found;
}

}  // namespace qeln::service
