// The toolkit start-up: fills the three function tables once per process,
// runs the crypto power-up self-tests and then allows the non-approved
// algorithms. The PKCS#11 module calls QVToolkit_Startup from its load;
// tests call it explicitly.
//
// Registering slot fillers: a part that publishes functions in a table
// writes `extern "C" void name(QVToolkitTables* tables)` that assigns its
// slots, and registers it from its CMakeLists.txt:
//
//   lumora_crypto_sources(rsa_keys.cpp rsa_slots.cpp)
//   lumora_crypto_table_filler(QVRsa_FillSlots)
//
// Fillers run during the start-up after the base and crypto-core slots are
// set and before the self-tests. Self-tests register the same way
// (crypto/selftest_registry.h).
#pragma once
#include "crypto/toolkit_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVToolkitTables {
  QVBaseApi* base;
  QVCryptoOps* crypto;
  QVServiceApi* service;
} QVToolkitTables;

typedef void (*QVTableFiller)(QVToolkitTables* tables);

typedef struct QVToolkit QVToolkit;

// The toolkit instance, running the start-up on the first call; null only
// when the instance could not be allocated (a later call tries again).
QVToolkit* QVToolkit_GetInstance(void);
// The start-up as the module's load calls it: 0, or 13 when the instance
// could not be allocated.
int QVToolkit_Startup(void);
// The module's unload calls this once, last of its own steps: frees the
// instance and what the toolkit keeps for the process (the random
// generator, the log state, then the private OpenSSL library context). The
// tables stay filled; nothing of the toolkit is called afterwards.
void QVToolkit_Cleanup(void);

// The registered fillers, in registration order.
const QVTableFiller* QVToolkit_TableFillers(int* count);

#ifdef __cplusplus
}
#endif
