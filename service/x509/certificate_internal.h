// Seams of the certificate API for its tests.
#pragma once
#include <stdint.h>

#include "service/x509/certificate.h"

extern "C" {

// QVX509_CheckValidity against the given time (seconds since 1970, UTC).
int32_t QVX509_CheckValidityAt(QVCertificate* const* cell, int32_t flags, int64_t now);

}
