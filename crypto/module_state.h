// The crypto module's process-wide state word, the non-approved flag and the
// entry guard that every guarded crypto function runs first.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum QVCryptoStateValue {
  QV_STATE_NOT_TESTED = 0,
  QV_STATE_OPERATIONAL = 2,
  QV_STATE_SELFTEST = 3,
  QV_STATE_FAILED = 4,
};

// Runs the power-up self-tests once (state 0 only); always 0, the outcome is
// the state word.
int QVCrypto_Initialize(void);
// Frees the process-wide random generator; the next draw instantiates anew.
int QVCrypto_Finalize(void);
// 0 refuses SHA-1, HAS-160 and the non-SEED/ARIA ciphers, 1 allows them;
// other values are ignored.
int QVCrypto_SetNonApprovedMode(int mode);
int QVCrypto_GetNonApprovedMode(void);
int QVCrypto_GetState(void);

// Guard (a)+(b): initialise once, then 0 when operational (or self-testing),
// else 15.
int QVCrypto_EntryGuard(void);
// Guard (b) only: the state check of the hash functions and helpers.
int QVCrypto_CheckState(void);

// Runs the registered power-up self-tests in order; leaves the state at 3.
int QVCrypto_SelfTest(void);

#ifdef __cplusplus
}
#endif
