// One PKCS#11 slot: a listed token (or none, for the dummy slot).
#pragma once
#include <memory>
#include <string>

#include "pkcs11_api.h"
#include "session/session_handler.h"
#include "token/token.h"

namespace qeln::token {

class Slot {
 public:
  Slot(CK_SLOT_ID id, std::string description, std::unique_ptr<Token> token);
  virtual ~Slot();

  CK_SLOT_ID slotID() const { return id_; }
  const std::string& description() const { return description_; }
  // Null for the dummy slot.
  Token* token() const { return token_.get(); }

  // Null while the slot has no open session.
  session::SessionHandler* sessionHandler() const { return handler_.get(); }
  void attachSessionHandler(std::unique_ptr<session::SessionHandler> handler) { handler_ = std::move(handler); }
  void detachSessionHandler() { handler_.reset(); }

  // CKR_FUNCTION_FAILED without sessions, CKR_SESSION_HANDLE_INVALID when
  // the handle is not one of them.
  std::shared_ptr<session::Session> getSession(CK_SESSION_HANDLE handle) const;
  // The last session's close logs a logged-in token out and closes it.
  void closeSession(CK_SESSION_HANDLE handle);
  // Both user types log in with the token PIN.
  void login(CK_USER_TYPE userType, const uint8_t* pin, CK_ULONG length);
  void logout();
  // The token signs `block` with the key of `key`; CKR_USER_NOT_LOGGED_IN
  // before login.
  void sign(CK_OBJECT_HANDLE key, const base::ByteArray& block, uint8_t* signature);
  bool loggedIn() const { return handler_ != nullptr && handler_->loggedIn(); }

 private:
  CK_SLOT_ID id_;
  std::string description_;
  std::unique_ptr<Token> token_;
  std::unique_ptr<session::SessionHandler> handler_;
};

}  // namespace qeln::token
