// The cipher engine's slots of QVCryptoOps.
#include "crypto/cipher/cipher_engine.h"
#include "crypto/toolkit.h"

// Points ten slots at the engine's functions. Both tables and tables->crypto must be non-null; the
// one-shot MAC, the context wipe and the optional-form registrations get no slot here.
extern "C" void QVCipher_FillSlots(QVToolkitTables* tables) {
  QVCryptoOps* ops = tables->crypto;
  ops->cipherRegister = QVCipher_Register;
  ops->cipherGetInfo = QVCipher_GetInfo;
  ops->cipherEncryptInit = QVCipher_EncryptInit;
  ops->cipherEncryptUpdate = QVCipher_EncryptUpdate;
  ops->cipherEncryptFinal = QVCipher_EncryptFinal;
  ops->cipherEncrypt = QVCipher_Encrypt;
  ops->cipherDecryptInit = QVCipher_DecryptInit;
  ops->cipherDecryptUpdate = QVCipher_DecryptUpdate;
  ops->cipherDecryptFinal = QVCipher_DecryptFinal;
  ops->cipherDecrypt = QVCipher_Decrypt;
}
