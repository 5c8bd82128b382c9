// The attribute lists of new session objects, made by the object classes the
// token's objects come from.
#pragma once
#include <cstddef>
#include <memory>

#include "base/byte_array.h"
#include "object/object.h"
#include "pkcs11_api.h"

namespace qeln::session::members {

// The certificate object of `der`, and its R4VID label; a certificate that
// does not decode is CKR_ATTRIBUTE_VALUE_INVALID.
std::unique_ptr<object::AttrList> certificateObject(const base::ByteArray& der, base::ByteArray* label);
// An R data object with its label.
std::unique_ptr<object::AttrList> rObject(const base::ByteArray& label, const base::ByteArray& value);
std::unique_ptr<object::AttrList> publicKeyObject(const base::ByteArray& modulus, const base::ByteArray& exponent,
                                                  CK_ULONG bits);
std::unique_ptr<object::AttrList> privateKeyObject();

}  // namespace qeln::session::members
