/*
 * Translates control-library status numbers into CK_RV values by scanning a table, and turns a
 * non-zero status into a logged exception.
 */
#include "result_table.h"

#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::token {

namespace {
struct Row {
  int32_t result;
  CK_RV rv;
};

constexpr Row kRows[] = {
    {0, CKR_OK},
    {105, CKR_LUMORA_FINGERPRINT_CANCELLED},
    {135, CKR_LUMORA_FINGERPRINT_NO_DEVICE},
    {131, CKR_LUMORA_FINGERPRINT_NOT_ENROLLED},
    {132, CKR_LUMORA_FINGERPRINT_TIMEOUT},
    {133, CKR_LUMORA_FINGERPRINT_MISMATCH},
    {134, CKR_LUMORA_VENDOR_134},
    {136, CKR_LUMORA_VENDOR_136},
    {0xF01, CKR_ARGUMENTS_BAD},
    {0xF03, CKR_ARGUMENTS_BAD},
    {0xF05, CKR_ARGUMENTS_BAD},
    {0xF02, CKR_PIN_INCORRECT},
    {0xF04, CKR_BUFFER_TOO_SMALL},
    {0xF06, CKR_PIN_LOCKED},
    {0xF07, CKR_USER_NOT_LOGGED_IN},
    {0xF08, CKR_DEVICE_MEMORY},
    {0xFC2, CKR_TOKEN_NOT_PRESENT},
    {0xFC3, CKR_DEVICE_REMOVED},
};
}  // namespace

CK_RV toCkRv(int32_t result) {
  for (const Row& row : kRows)
    if (row.result == result) return row.rv;
  // A status without a row becomes a general error, so an unknown number can't pass as success.
  return CKR_GENERAL_ERROR;
}

void checkResult(int32_t result, const char* method, const char* function) {
  if (result == 0) return;
  const CK_RV rv = toCkRv(result);
  // The raw status is logged because the mapping loses it: 0xF01 and 0xF03 both come out as
  // CKR_ARGUMENTS_BAD.
  base::logDebug("(%s) %s error, result : %x, rv : %lx.", method, function, static_cast<unsigned>(result), rv);
  fail(rv);
}

}  // namespace qeln::token
