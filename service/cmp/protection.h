// Protection of CMP messages: the MAC of the initialisation request, the
// signature of update and revocation requests, the check of every
// response, and the decryption of a certificate sent as EncryptedValue.
#pragma once
#include <stdint.h>

#include "EncryptedValue.h"
#include "PKIMessage.h"
#include "service/cmp/context.h"

enum QVCMPProtection { QV_CMP_PROTECT_NONE = 0, QV_CMP_PROTECT_MAC = 1, QV_CMP_PROTECT_SIGNATURE = 2 };
enum { QV_CMP_MAC_LENGTH = 8 };

// mac = the 8-byte MAC of data under the secret (null: none).
int32_t QVCMP_ComputeMac(QVBinary* mac, const char* secret, const QVBinary* data);
// signature = the current key's signature over data (sign callback, index 100).
int32_t QVCMP_SignProtection(const QVBinary* data, QVBinary* signature, const QVCMPCallbacks* callbacks);
// 0 when signature is caSignCert's PKCS#1 v1.5 signature with hash over data;
// 607 when it is not; the certificate or key decoder's status.
int32_t QVCMP_VerifySignature(const QVBinary* caSignCert, const QVBinary* data, const QVBinary* signature,
                              int32_t hash);
// certificate = the DER of the certificate in the EncryptedValue; 612 for
// any failure of the decryption, 53 when the plaintext is no certificate.
int32_t QVCMP_DecryptEncryptedValue(const QVCMPCallbacks* callbacks, const EncryptedValue_t* value,
                                    QVBinary* certificate, int32_t index);
// The DER of ProtectedPart {header, body} of the message.
int32_t QVCMPASN_EncodeProtectedPart(const PKIMessage_t* message, QVBinary* der);
// Sets protectionAlg and protection of an outgoing message (type 0: none).
int32_t QVCMPASN_Protect(PKIMessage_t* message, int32_t type, QVCMPContext* context);
// Checks a received message's protection against the context.
int32_t QVCMPASN_VerifyProtection(const PKIMessage_t* message, QVCMPContext* context);
