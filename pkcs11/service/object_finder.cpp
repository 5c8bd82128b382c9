/*
 * Runs an object search that can be spread over several calls. setAttrTemplate stores a copy of
 * the search template, and find then resumes at findCursor_, going through the session objects
 * first and asking the token only if there is room left. An empty template matches every object
 * the login state lets through among the session objects.
 */
#include "object_finder.h"

#include "log/log_facade.h"
#include "session/session_objects.h"
#include "token/ck_error.h"
#include "token/slot.h"
#include "token/token.h"

namespace qeln::service {

namespace {
constexpr int kSessionPositions = session::kSessionObjectCount;
}  // namespace

void ObjectFinder::setAttrTemplate(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::service::ObjectFinder::setAttrTemplate";
  base::logDebug("%s start.", kName);
  template_.clear();
  values_.clear();
  if (count == 0) return;
  if (templ == nullptr) fail(CKR_ARGUMENTS_BAD);
  // Both vectors get their final size before any pointer is taken, so later growth cannot move the
  // buffers that template_ points into.
  values_.resize(count);
  template_.resize(count);
  for (CK_ULONG i = 0; i < count; ++i) {
    template_[i] = templ[i];
    if (templ[i].pValue == nullptr) continue;
    const auto* bytes = static_cast<const uint8_t*>(templ[i].pValue);
    values_[i].assign(bytes, bytes + templ[i].ulValueLen);
    // Redirects the entry to the copied bytes, since the caller's memory may be gone when find
    // runs.
    template_[i].pValue = values_[i].data();
  }
  base::logDebug("%s end.", kName);
}

CK_ULONG ObjectFinder::find(token::Slot* slot, CK_ULONG maximum, CK_OBJECT_HANDLE* handles) {
  static const char* kName = "qeln::service::ObjectFinder::find";
  base::logDebug("%s start.", kName);
  if (handles == nullptr || maximum == 0) fail(CKR_ARGUMENTS_BAD);
  // Without a slot the search counts as not logged in.
  const bool loggedIn = slot != nullptr && slot->loggedIn();
  const CK_ATTRIBUTE* templ = template_.empty() ? nullptr : template_.data();

  // The session objects of the process.
  CK_ULONG found = 0;
  const session::SessionObjects& objects = session::SessionObjects::instance();
  while (findCursor_ < kSessionPositions && found < maximum) {
    // The cursor moves on before the tests, so an object that is skipped is not visited again by
    // the next call.
    const CK_OBJECT_HANDLE h = session::kFirstSessionObject + static_cast<CK_OBJECT_HANDLE>(findCursor_++);
    const object::AttrList* list = objects.list(h);
    if (list == nullptr || (!loggedIn && object::Object::isLoginOnly(*list))) continue;
    if (templ != nullptr && !object::Object::isMatch(*list, templ, template_.size())) continue;
    handles[found++] = h;
  }
  base::logDebug("%s session->findObjects: [%lu]", kName, found);

  // Then the token's, from where the cursor stands among them.
  token::Token* token = slot != nullptr ? slot->token() : nullptr;
  if (found < maximum && findCursor_ < kEnd) {
    const CK_ULONG room = maximum - found;
    // The token counts from its own start: position 35 becomes 0, and the sum below turns it back.
    int cursor = findCursor_ - kSessionPositions;
    const CK_ULONG n = token != nullptr ? token->findObjects(templ, template_.size(), &cursor, room, handles + found) : 0;
    base::logDebug("%s slot->findObjects: [%lu]", kName, n);
    found += n;
    // A pass that did not fill the room has seen every token object.
    findCursor_ = n < room ? kEnd : kSessionPositions + cursor;
  }
  base::logDebug("%s end.", kName);
  return found;
}

}  // namespace qeln::service
