// The key container's slot of QVCryptoOps: the RSA public-key length.
#include "crypto/key/key.h"
#include "crypto/toolkit.h"

extern "C" void QVKey_FillSlots(QVToolkitTables* tables) {
  tables->crypto->rsaGetPublicKeyLength = QVRsa_GetPublicKeyLength;
}
