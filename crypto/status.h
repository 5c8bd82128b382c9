// Status codes of the crypto module. 0 is success; each module keeps its
// own range so a code names the layer that failed.
#pragma once

enum QVCryptoStatus {
  QV_OK = 0,
  QV_ERR_GENERIC = -1,             // null context, failed statistical test, seed before use
  QV_ERR_ARGUMENT = 1,             // null argument at the family level
  QV_ERR_INPUT_AFTER_RESULT = 3,   // update after the digest was computed
  QV_ERR_BAD_CORE = 4,             // unknown core index
  QV_ERR_NULL_OUTPUT = 11,
  QV_ERR_BAD_HASH_ID = 12,
  QV_ERR_MEMORY = 13,
  QV_ERR_NOT_OPERATIONAL = 15,
  QV_ERR_NON_APPROVED = 16,
  QV_ERR_SELFTEST_DRBG = 80,
  QV_ERR_SELFTEST_SHA2 = 81,
  QV_ERR_SELFTEST_ARIA = 82,
  QV_ERR_SELFTEST_SEED = 83,
  QV_ERR_SELFTEST_OAEP = 84,
  QV_ERR_SELFTEST_PSS = 85,
  QV_ERR_CONTINUOUS_TEST = 94,
  QV_ERR_HASH = 202,
  QV_ERR_DRBG_STRENGTH = 302,
  QV_ERR_DRBG_PREDICTION = 303,
  QV_ERR_DRBG_GENERATE_STRENGTH = 304,
  QV_ERR_DRBG_TOO_MANY_BITS = 305,
  QV_ERR_ENTROPY_SOURCE = 306,     // the platform random source failed
};
