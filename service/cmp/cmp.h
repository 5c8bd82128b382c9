// The CMP client: new, updated and revoked certificates at a certification
// authority over TCP.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t QVCMP_FreeResult(QVCMPResult* result);
int32_t QVCMP_NewCertificate(QVCMPResult* result, const char* referenceNumber, const char* secret,
                             QVCMPOptions* options);
int32_t QVCMP_UpdateCertificate(QVCMPResult* result, QVBinaryList* certificates, QVBinaryList* privateKeys,
                                QVCMPOptions* options);
int32_t QVCMP_RevokeCertificate(QVCMPResult* result, QVBinaryList* certificates, QVBinaryList* privateKeys,
                                QVCMPOptions* options, uint32_t reason);

#ifdef __cplusplus
}
#endif
