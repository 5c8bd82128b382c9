// The subject-identity (VID) structures.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The DER of VirtualIdentityHashContent {idn, randomNum}.
int32_t QVVID_EncodeHashContent(QVBinary* out, const QVHashContentInput* input);

#ifdef __cplusplus
}
#endif
