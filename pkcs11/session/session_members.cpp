/*
 * Fills an object class from raw bytes and lets its toObject() make the attribute list, which the
 * caller then owns. Nothing is stored or given a handle here; session.cpp does that afterwards.
 */
#include "session_members.h"

#include <string>

#include "object/certificate_set.h"
#include "token/ck_error.h"

namespace qeln::session::members {

std::unique_ptr<object::AttrList> certificateObject(const base::ByteArray& der, base::ByteArray* label) {
  // An empty `der` means the template had no usable CKA_VALUE, hence incomplete rather than
  // invalid.
  if (der.length() == 0) fail(CKR_TEMPLATE_INCOMPLETE);
  object::Certificate certificate(der.data(), static_cast<size_t>(der.length()));
  if (!certificate.decoded()) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  // The label comes from the decoded certificate, not from the template; R values are matched to
  // certificates by it.
  const std::string text = certificate.getRandomLabel();
  label->assign(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return certificate.toObject();
}

std::unique_ptr<object::AttrList> rObject(const base::ByteArray& label, const base::ByteArray& value) {
  object::Data data;
  data.value.assign(value.data(), static_cast<size_t>(value.length()));
  data.label.assign(reinterpret_cast<const char*>(label.data()), static_cast<size_t>(label.length()));
  return data.toObject();
}

std::unique_ptr<object::AttrList> publicKeyObject(const base::ByteArray& modulus, const base::ByteArray& exponent,
                                                  CK_ULONG bits) {
  object::PublicKey key;
  key.setModulus(modulus.data(), static_cast<size_t>(modulus.length()));
  key.setExponent(exponent.data(), static_cast<size_t>(exponent.length()));
  key.modulusBits = static_cast<int32_t>(bits);
  return key.toObject();
}

// Takes no key material, so the list describes a private key without its components.
std::unique_ptr<object::AttrList> privateKeyObject() {
  object::PrivateKey key;
  return key.toObject();
}

}  // namespace qeln::session::members
