/*
 * Drives one token's sessions, PIN and login state through the control library and keeps the
 * object lists in step with them. Opening a session and logging in both end in certSetsToObjects,
 * which rebuilds the lists for the current login state. copyIn and writeImage move the lists
 * between this process and the shared mapping, with snapshot_ handed along as the buffer.
 * loggedIn_ decides what those steps may see, so login and logout change it at a fixed point in
 * their sequence.
 */
#include "token.h"

#include <cstring>

#include "base/toolkit_bridge.h"
#include "log/log_facade.h"
#include "module/module_state.h"
#include "platform/random.h"
#include "token/ck_error.h"
#include "token/result_table.h"
#include "token/token_info.h"

namespace qeln::token {

namespace {
// The top bit, ORed into the token number passed to S_OpenSession: token 1 is opened as
// 0x80000001. S_CloseSession and the other calls take the plain number.
constexpr int32_t kSkipFingerprint = static_cast<int32_t>(0x80000000u);
constexpr size_t kKeyIdLength = 20;
constexpr CK_ULONG kMinPinLength = 6;
constexpr CK_ULONG kMaxPinLength = 16;

constexpr auto check = checkResult;
// A key ID must differ from the other six: when the toolkit's generator is
// not operational (its self-tests failed), the bytes come from the system.
void drawKeyId(uint8_t* id) {
  if (base::toolkitRandom(id, kKeyIdLength) == 0) return;
  base::logError("(qeln::token::Token) toolkit random failed; key ID drawn from the system source");
  if (!plat::randomBytes(id, kKeyIdLength)) fail(CKR_GENERAL_ERROR);
}
}  // namespace

Token::Token(int32_t tokenID) : tokenID_(tokenID) {
  // Each key index gets an ID object here, so getIndex and setAttrs can dereference keyIds_
  // without a null test. Code that replaces an entry must put another object in its place.
  for (auto& id : keyIds_) {
    id = std::make_unique<base::ByteArray>(kKeyIdLength);
    drawKeyId(id->data());
  }
  snapshot_ = std::make_unique<base::ByteArray>(object::kSnapshotSize);
}

Token::~Token() {
  // An unbound function is skipped, and the result is dropped because a destructor has no caller
  // to report to.
  auto finalize = module::controlApi().call<module::S_Finalize_t>(module::kFinalize);
  if (finalize.bound()) finalize(tokenID_);
}

void Token::getInfo(CK_TOKEN_INFO* info) {
  static const char* kMethod = "qeln::token::Token::getInfo";
  base::logDebug("(%s) start. tokenID = %d", kMethod, tokenID_);
  if (info == nullptr) fail(CKR_ARGUMENTS_BAD);
  module::ControlApi& api = module::controlApi();

  uint8_t record[kTokenInfoLength] = {};
  int32_t length = kTokenInfoLength;
  int32_t freeSpace = 0;
  int32_t pinTries = 0;

  int32_t r = api.call<module::S_OpenSession_t>(module::kOpenSession)(tokenID_ | kSkipFingerprint);
  if (r != 0) {
    base::logDebug("(%s) start-1. %d", kMethod, tokenID_);
    fail(toCkRv(r));
  }
  r = api.call<module::S_GetTokenInfo_t>(module::kGetTokenInfo)(tokenID_, record, &length, &freeSpace, &pinTries);
  if (r != 0) base::logDebug("(%s) start-2.", kMethod);
  check(r, kMethod, "S_GetTokenInfo");
  check(api.call<module::S_CloseSession_t>(module::kCloseSession)(tokenID_), kMethod, "S_CloseSession");

  // The record sits in a local buffer, so it can be converted after the session is closed.
  fillTokenInfo(record, freeSpace, pinTries, info);
  base::logDebug("(%s) end.", kMethod);
}

void Token::setPin(const uint8_t* oldPin, CK_ULONG oldLength, const uint8_t* newPin, CK_ULONG newLength) {
  static const char* kMethod = "qeln::token::Token::setPin";
  base::logDebug("(%s) start.", kMethod);
  // Tested before the call, so 5 or 17 bytes never reach the control library and the narrowing of
  // newLength below cannot overflow.
  if (newLength < kMinPinLength || newLength > kMaxPinLength) fail(CKR_PIN_LEN_RANGE);
  check(module::controlApi().call<module::S_UpdatePIN_t>(module::kUpdatePIN)(
            tokenID_, oldPin, static_cast<int32_t>(oldLength), newPin, static_cast<int32_t>(newLength)),
        kMethod, "S_UpdatePIN");
  base::logDebug("(%s) end.", kMethod);
}

void Token::openSession() {
  static const char* kMethod = "qeln::token::Token::openSession";
  base::logDebug("(%s) start.", kMethod);
  check(module::controlApi().call<module::S_OpenSession_t>(module::kOpenSession)(tokenID_), kMethod,
        "S_OpenSession");
  certSetsToObjects();
  base::logDebug("(%s) end.", kMethod);
}

void Token::closeSession() {
  static const char* kMethod = "qeln::token::Token::closeSession";
  base::logDebug("(%s) start.", kMethod);
  check(module::controlApi().call<module::S_CloseSession_t>(module::kCloseSession)(tokenID_), kMethod,
        "S_CloseSession");
  base::logDebug("(%s) end.", kMethod);
}

void Token::login(const uint8_t* pin, CK_ULONG length) {
  static const char* kMethod = "qeln::token::Token::login";
  base::logDebug("(%s) start.", kMethod);
  if (pin == nullptr) {
    base::logDebug("(%s) pin is nullptr.", kMethod);
    fail(CKR_ARGUMENTS_BAD);
  }
  check(module::controlApi().call<module::S_Login_t>(module::kLogin)(tokenID_, pin, static_cast<int32_t>(length)),
        kMethod, "S_Login");
  // Must be set before the rebuild: certSetsToObjects passes it to each certificate set and
  // publishes R objects only when it is true.
  loggedIn_ = true;
  try {
    certSetsToObjects();  // now with the private keys and R values
  } catch (CK_RV rv) {
    // A login whose objects cannot be read is no login: the PIN state goes
    // and no half-built object stays.
    base::logDebug("(%s) rebuild failed, rv : %lx; the login is undone.", kMethod, rv);
    // The result is not checked, so the error that reaches the caller is the one from the rebuild.
    module::controlApi().call<module::S_Logout_t>(module::kLogout)(tokenID_);
    loggedIn_ = false;
    for (auto& list : attrLists_) list.reset();
    copyIn();
    throw;
  }
  base::logDebug("(%s) end.", kMethod);
}

void Token::logout() {
  static const char* kMethod = "qeln::token::Token::logout";
  base::logDebug("(%s) start.", kMethod);
  check(module::controlApi().call<module::S_Logout_t>(module::kLogout)(tokenID_), kMethod, "S_Logout");
  // Runs while loggedIn_ is still true, so the lists start from the current image before the R
  // values are dropped and the image is written again.
  copyIn();
  loggedIn_ = false;
  // R values are PIN-protected on the token: none stays readable here or in
  // the image once the PIN is no longer verified.
  object::Object::dropRValues(attrLists_);
  // Called directly because copyOut would pick NotLoggedIn by now, and the image code needs to
  // know that this is the logout itself.
  writeImage(object::Writer::LoggingOut);
  base::logDebug("(%s) end.", kMethod);
}

void Token::copyIn() {
  plat::FileMapping* view = module::moduleState().sharedView.get();
  if (view == nullptr) return;
  object::Object::copyIn(attrLists_, snapshot_->data(), static_cast<const uint8_t*>(view->data()), loggedIn_);
}

void Token::copyOut() { writeImage(loggedIn_ ? object::Writer::LoggedIn : object::Writer::NotLoggedIn); }

// The common end of copyOut, which picks the writer from loggedIn_, and logout, which names its
// own. Without a mapping the lists in this process are the only copy.
void Token::writeImage(object::Writer writer) {
  plat::FileMapping* view = module::moduleState().sharedView.get();
  if (view == nullptr) return;
  object::Object::copyOut(attrLists_, snapshot_->data(), static_cast<uint8_t*>(view->data()), writer);
}

}  // namespace qeln::token
