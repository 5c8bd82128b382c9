#include "slot.h"

#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::token {

Slot::Slot(CK_SLOT_ID id, std::string description, std::unique_ptr<Token> token)
    : id_(id), description_(std::move(description)), token_(std::move(token)) {
  if (description_.size() > 31) description_.resize(31);
}

// Sessions still open when the slot goes (C_Finalize) go with it, without a
// logout or a close on the token.
Slot::~Slot() = default;

std::shared_ptr<session::Session> Slot::getSession(CK_SESSION_HANDLE handle) const {
  if (!handler_) fail(CKR_FUNCTION_FAILED);
  std::shared_ptr<session::Session> s = handler_->find(handle);
  if (s == nullptr) fail(CKR_SESSION_HANDLE_INVALID);
  return s;
}

void Slot::closeSession(CK_SESSION_HANDLE handle) {
  if (!handler_) fail(CKR_SESSION_CLOSED);
  handler_->removeSession(handle);
  // While other sessions remain, the login and the token connection stay as they are.
  if (!handler_->empty()) return;
  // The logout has to come before the reset, because logout() throws when there is no handler.
  if (handler_->loggedIn()) logout();
  handler_.reset();
  if (token_) token_->closeSession();
}

void Slot::login(CK_USER_TYPE userType, const uint8_t* pin, CK_ULONG length) {
  if (!handler_) fail(CKR_SESSION_HANDLE_INVALID);
  if (userType == CKU_SO) {
    // PKCS#11 has no read-only state for the security officer, so one read-only session is enough
    // to refuse this login.
    for (const auto& s : handler_->sessions()) {
      if (s->state() == CKS_RO_PUBLIC_SESSION || s->state() == CKS_RO_USER_FUNCTIONS) fail(CKR_SESSION_READ_ONLY_EXISTS);
    }
  }
  if (handler_->loggedIn()) fail(CKR_USER_ALREADY_LOGGED_IN);
  if (!token_) fail(CKR_TOKEN_NOT_PRESENT);
  token_->login(pin, length);
  base::logDebug("(%s) after token->login", "qeln::token::Slot::login");
  // The handler is told only after the token has accepted the PIN; a refusal throws before this
  // line.
  handler_->login();
}

void Slot::logout() {
  if (!handler_ || !handler_->loggedIn()) fail(CKR_USER_NOT_LOGGED_IN);
  if (token_) token_->logout();
  handler_->logout();
}

void Slot::sign(CK_OBJECT_HANDLE key, const base::ByteArray& block, uint8_t* signature) {
  static const char* kMethod = "qeln::token::Slot::sign";
  base::logDebug("(%s) start.", kMethod);
  if (!loggedIn()) {
    base::logDebug("(%s) not login.", kMethod);
    fail(CKR_USER_NOT_LOGGED_IN);
  }
  if (!token_) fail(CKR_TOKEN_NOT_PRESENT);
  token_->sign(key, block, signature);
  base::logDebug("(%s) end.", kMethod);
}

}  // namespace qeln::token
