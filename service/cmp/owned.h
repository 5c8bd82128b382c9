// Owners used throughout the CMP client: wiped byte buffers, QVBinary
// holders that wipe themselves, asn1c structures freed by descriptor, and
// the two-call signature through the sign callback.
#pragma once
#include <cstdint>

#include "base/binary.h"
#include "platform/secure.h"
#include "service/asn1/asn1_glue.h"
#include "service/cmp/cmp.h"
#include "service/cmp/connection.h"
#include "service/pki/pki_support.h"
#include "service/x509/certificate.h"

namespace cmp {

using SecretBytes = plat::SecureBytes;

using SecretBinary = qvpki::SecretBinary;

struct CertificateCell {
  QVCertificate* cell = nullptr;
  CertificateCell() = default;
  CertificateCell(const CertificateCell&) = delete;
  CertificateCell& operator=(const CertificateCell&) = delete;
  ~CertificateCell() { QVX509_FreeCertificate(&cell); }
};

// A decoded or built structure that can be handed on.
template <typename T>
struct Asn : qvpki::AsnHeap<T> {
  using qvpki::AsnHeap<T>::AsnHeap;
  T* release() {
    T* v = this->value;
    this->value = nullptr;
    return v;
  }
};

// The sign callback's two calls: the first without a buffer must answer
// 602 with the room needed, the second writes into that room. A first call
// that answers 0 leaves the signature empty. failedSecond: the status for a
// failing second call (0: the callback's own).
int32_t signTwice(const QVCMPCallbacks* callbacks, const QVBinary* data, int32_t index, QVBinary* signature,
                  int32_t failedSecond);

}  // namespace cmp
