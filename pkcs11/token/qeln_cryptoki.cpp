/*
 * Holds the process's one root object and builds or drops the slot controller and the session pool
 * as a pair. initialize refuses when a controller is already there, while load drops the old pair
 * and starts again. The two accessors throw until a load has succeeded.
 */
#include "qeln_cryptoki.h"

#include <new>

#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::token {

QelnCryptoki& QelnCryptoki::instance() {
  static QelnCryptoki root;
  return root;
}

void QelnCryptoki::initialize() {
  if (loaded()) {
    base::logDebug("(%s) CKR_CRYPTOKI_ALREADY_INITIALIZED", "qeln::token::QelnCryptoki::initialize");
    fail(CKR_CRYPTOKI_ALREADY_INITIALIZED);
  }
  load();
}

void QelnCryptoki::load() {
  base::logDebug("(%s) start", "qeln::token::QelnCryptoki::load");
  unload();
  try {
    // Both objects are built in locals and moved into the members only once complete, so a failure
    // leaves the root not loaded.
    auto controller = std::make_unique<SlotController>();
    controller->load();
    auto pool = std::make_unique<session::SessionPool>(controller.get());
    slotController_ = std::move(controller);
    sessionPool_ = std::move(pool);
  } catch (const std::bad_alloc&) {
    fail(CKR_HOST_MEMORY);
  } catch (CK_RV) {
    // The code thrown while listing tokens is replaced here: the caller sees CKR_TOKEN_NOT_PRESENT
    // whatever it was.
    fail(CKR_TOKEN_NOT_PRESENT);
  }
  base::logDebug("(%s) end", "qeln::token::QelnCryptoki::load");
}

void QelnCryptoki::unload() {
  base::logDebug("(%s) start", "qeln::token::QelnCryptoki::unload");
  // The pool names the controller's slots: it goes first.
  sessionPool_.reset();
  slotController_.reset();
  base::logDebug("(%s) end.", "qeln::token::QelnCryptoki::unload");
}

SlotController& QelnCryptoki::slotController() const {
  if (!slotController_) fail(CKR_CRYPTOKI_NOT_INITIALIZED);
  return *slotController_;
}

session::SessionPool& QelnCryptoki::sessionPool() const {
  if (!sessionPool_) fail(CKR_CRYPTOKI_NOT_INITIALIZED);
  return *sessionPool_;
}

}  // namespace qeln::token
