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
constexpr int32_t kSkipFingerprint = static_cast<int32_t>(0x80000000u);
constexpr size_t kKeyIdLength = 20;

// The error convention of every control-library call made here: map, log
// with the method and function name, throw.
void check(int32_t result, const char* method, const char* function) {
  if (result == 0) return;
  CK_RV rv = toCkRv(result);
  base::logDebug("(%s) %s error, result : %x, rv : %lx.", method, function, static_cast<unsigned>(result), rv);
  fail(rv);
}
// A key ID must differ from the other six: when the toolkit's generator is
// not operational (its self-tests failed), the bytes come from the system.
void drawKeyId(uint8_t* id) {
  if (base::toolkitRandom(id, kKeyIdLength) == 0) return;
  base::logError("(qeln::token::Token) toolkit random failed; key ID drawn from the system source");
  if (!plat::randomBytes(id, kKeyIdLength)) fail(CKR_GENERAL_ERROR);
}
}  // namespace

Token::Token(int32_t tokenID) : tokenID_(tokenID) {
  for (auto& id : keyIds_) {
    id = std::make_unique<base::ByteArray>(kKeyIdLength);
    drawKeyId(id->data());
  }
  snapshot_ = std::make_unique<base::ByteArray>(kSnapshotSize);
}

Token::~Token() {
  auto finalize = module::controlApi().get<module::S_Finalize_t>(module::kFinalize);
  if (finalize != nullptr) finalize(tokenID_);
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

  int32_t r = api.get<module::S_OpenSession_t>(module::kOpenSession)(tokenID_ | kSkipFingerprint);
  if (r != 0) {
    base::logDebug("(%s) start-1. %d", kMethod, tokenID_);
    fail(toCkRv(r));
  }
  r = api.get<module::S_GetTokenInfo_t>(module::kGetTokenInfo)(tokenID_, record, &length, &freeSpace, &pinTries);
  if (r != 0) base::logDebug("(%s) start-2.", kMethod);
  check(r, kMethod, "S_GetTokenInfo");
  check(api.get<module::S_CloseSession_t>(module::kCloseSession)(tokenID_), kMethod, "S_CloseSession");

  fillTokenInfo(record, freeSpace, pinTries, info);
  base::logDebug("(%s) end.", kMethod);
}

}  // namespace qeln::token
