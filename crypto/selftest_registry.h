// The list of power-up self-tests that QVCrypto_SelfTest runs.
//
// A self-test is `extern "C" int name(void)` returning 0 or its failure
// code. It is registered at configure time from the folder's CMakeLists.txt:
//
//   lumora_crypto_sources(my_cipher.cpp my_cipher_selftest.cpp)
//   lumora_crypto_selftest(ORDER 82 FUNCTION QVSelfTest_Aria)
//
// Tests run in ascending ORDER (by convention their failure code: 80 Hash_DRBG,
// 81 SHA-2, 82 ARIA, 83 SEED, 84 RSA-OAEP, 85 RSA-PSS; 900 the statistical
// random test, which only runs when everything before it passed). The first
// non-zero result ends the run. Registration writes a generated source that
// calls each function by name, so the linker keeps every registered test.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*QVSelfTestFunction)(void);

typedef struct QVSelfTestEntry {
  int order;
  const char* name;
  QVSelfTestFunction run;
} QVSelfTestEntry;

// The registered tests in run order; `count` receives their number.
const QVSelfTestEntry* QVCrypto_SelfTestList(int* count);

#ifdef __cplusplus
}
#endif
