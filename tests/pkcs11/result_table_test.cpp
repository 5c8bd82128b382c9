/*
 * Feeds token status numbers to qeln::token::toCkRv and compares each PKCS#11 return value,
 * including numbers such as 106 and -1 that come out as CKR_GENERAL_ERROR.
 */
#include <gtest/gtest.h>

#include "token/result_table.h"

namespace {

TEST(ResultTable, EveryStatusMapsToItsReturnValue) {
  struct Row {
    int32_t result;
    CK_RV rv;
  } rows[] = {
      {0, CKR_OK},
      {105, 0x89000001},
      {135, 0x89000002},
      {131, 0x89000003},
      {132, 0x89000004},
      {133, 0x89000005},
      {134, 0x89000006},
      {136, 0x89000007},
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
      {0xF00, CKR_GENERAL_ERROR},
      {0xFA0, CKR_GENERAL_ERROR},
      {0xFC4, CKR_GENERAL_ERROR},
      {0xFC5, CKR_GENERAL_ERROR},
      {-1, CKR_GENERAL_ERROR},
      {106, CKR_GENERAL_ERROR},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch. The failing status prints in hex, so
  // the row for 105 shows as 69.
  for (const Row& row : rows) EXPECT_EQ(qeln::token::toCkRv(row.result), row.rv) << std::hex << row.result;
}

}  // namespace
