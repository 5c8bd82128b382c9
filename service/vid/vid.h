// The subject-identity (VID) structures: the hash content, the virtual
// identity over it, and the identity encrypted to the authority's
// identity certificate for a certificate request.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The DER of VirtualIdentityHashContent {idn, randomNum}.
int32_t QVVID_EncodeHashContent(QVBinary* out, const QVHashContentInput* input);
// virtualID = SHA-256(SHA-256(DER of the hash content of idn and randomNum)).
int32_t QVVID_ComputeVid(QVBinary* virtualId, const QVBinary* idn, const QVBinary* randomNum);
// The DER of EncryptedVID: EncryptContent {VID, randomNum} encrypted with
// RSAES-PKCS1-v1_5 to the public key of vidCert, which the certID names.
// 6 without a vidCert.
int32_t QVVID_EncodeEncryptedVid(QVBinary* out, const QVBinary* vidCert, const QVBinary* idn,
                                 const QVBinary* randomNum);

#ifdef __cplusplus
}
#endif
