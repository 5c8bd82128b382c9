#include "session_members.h"

#include "token/ck_error.h"

namespace qeln::session::members {

// Stand-ins until the object classes are in.
std::unique_ptr<object::AttrList> certificateObject(const base::ByteArray& der, base::ByteArray* label) {
  auto list = std::make_unique<object::AttrList>();
  object::Object::setULong(*list, CKA_CLASS, CKO_CERTIFICATE);
  object::Object::setAttr(*list, CKA_VALUE, der.length(), der.data());
  label->assign(reinterpret_cast<const uint8_t*>("R4VID="), 6);
  return list;
}

std::unique_ptr<object::AttrList> rObject(const base::ByteArray& label, const base::ByteArray& value) {
  auto list = std::make_unique<object::AttrList>();
  const CK_BBOOL yes = CK_TRUE;
  object::Object::setULong(*list, CKA_CLASS, CKO_DATA);
  object::Object::setAttr(*list, CKA_PRIVATE, 1, &yes);
  object::Object::setAttr(*list, CKA_LABEL, label.length(), label.data());
  object::Object::setAttr(*list, CKA_VALUE, value.length(), value.data());
  return list;
}

std::unique_ptr<object::AttrList> publicKeyObject(const base::ByteArray& modulus, const base::ByteArray& exponent,
                                                  CK_ULONG bits) {
  auto list = std::make_unique<object::AttrList>();
  object::Object::setULong(*list, CKA_CLASS, CKO_PUBLIC_KEY);
  object::Object::setULong(*list, CKA_MODULUS_BITS, bits);
  object::Object::setAttr(*list, CKA_MODULUS, modulus.length(), modulus.data());
  object::Object::setAttr(*list, CKA_PUBLIC_EXPONENT, exponent.length(), exponent.data());
  return list;
}

std::unique_ptr<object::AttrList> privateKeyObject() {
  auto list = std::make_unique<object::AttrList>();
  object::Object::setULong(*list, CKA_CLASS, CKO_PRIVATE_KEY);
  object::Object::setAttr(*list, CKA_PRIME_1, CK_UNAVAILABLE_INFORMATION, nullptr);
  return list;
}

}  // namespace qeln::session::members
