// The crypto core's own slots of QVCryptoOps: module state, hashes and the
// random generator. Cipher and RSA slots are filled by their parts.
#include <openssl/bn.h>

#include "crypto/module_state.h"
#include "crypto/random.h"
#include "crypto/toolkit_tables.h"

void fillCryptoCoreSlots(QVCryptoOps* ops) {
  ops->initialize = QVCrypto_Initialize;
  ops->finalize = QVCrypto_Finalize;
  ops->setNonApprovedMode = QVCrypto_SetNonApprovedMode;
  ops->getNonApprovedMode = QVCrypto_GetNonApprovedMode;
  ops->bigIntBitCount = BN_num_bits;
  ops->hashNewContext = QVHash_NewContext;
  ops->hashInitContext = QVHash_InitContext;
  ops->hashClearContext = QVHash_ClearContext;
  ops->hashFreeContext = QVHash_FreeContext;
  ops->hashGetBlockLength = QVHash_GetBlockLength;
  ops->hashGetDigestLength = QVHash_GetDigestLength;
  ops->hashDigest = QVHash_Digest;
  ops->hashInit = QVHash_Init;
  ops->hashUpdate = QVHash_Update;
  ops->hashFinal = QVHash_Final;
  ops->randomSeed = QVRandom_Seed;
  ops->randomGenerate = QVRandom_Generate;
  ops->noOp41 = QVToolkit_NoOp;
}
