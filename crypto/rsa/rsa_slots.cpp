// The RSA slots of QVCryptoOps.
#include "crypto/rsa/rsa_schemes.h"
#include "crypto/toolkit.h"

// Points the table's RSA entries at the C functions, so callers can reach them through the table.
// tables->crypto must already point to a QVCryptoOps, because it is written through at once; only
// the RSA slots assigned here change, and other entries keep their values.
extern "C" void QVRsa_FillSlots(QVToolkitTables* tables) {
  QVCryptoOps* ops = tables->crypto;
  ops->rsaSign = QVRsa_Sign;
  ops->rsaVerify = QVRsa_Verify;
  ops->rsaEncrypt = QVRsa_Encrypt;
  ops->rsaDecrypt = QVRsa_Decrypt;
  ops->rsaFreePublicKey = QVRsa_FreePublicKey;
  ops->rsaEncodePublicKey = QVRsa_EncodePublicKey;
  ops->rsaDecodePublicKey = QVRsa_DecodePublicKey;
  ops->rsaSetPublicKeyComponent = QVRsa_SetPublicKeyComponent;
  ops->rsaGetPublicKeyComponent = QVRsa_GetPublicKeyComponent;
  ops->rsaFreePrivateKey = QVRsa_FreePrivateKey;
  ops->rsaEncodePrivateKey = QVRsa_EncodePrivateKey;
  ops->rsaDecodePrivateKey = QVRsa_DecodePrivateKey;
  ops->rsaSetPrivateKeyComponent = QVRsa_SetPrivateKeyComponent;
  ops->rsaGetPrivateKeyComponent = QVRsa_GetPrivateKeyComponent;
  ops->rsaGenerateKeyPair = QVRsa_GenerateKeyPair;
}
