// A key index's certificate as the token hands it over: the object classes
// made from any bytes (kind, subject, key identifier, label, RSA key and the
// four attribute lists), as a rebuild makes them.
#include <cstddef>
#include <cstdint>

#include "object/certificate_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > qeln::object::kMaxCertificateLength) return 0;
  qeln::object::Certificate certificate(data, size);
  certificate.toObject();
  certificate.getRandomLabel();
  qeln::base::ByteArray id;
  certificate.getKeyId(id);
  try {
    certificate.getPublicKey()->toObject();
    certificate.getPrivateKey()->toObject();
  } catch (CK_RV) {
    // a key that is not RSA: the rebuild leaves the index out
  }
  return 0;
}
