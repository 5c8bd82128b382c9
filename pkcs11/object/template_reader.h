// Reads a caller's template for a create: each attribute checked against
// its type before its value is believed (a CK_BBOOL is one byte, a CK_ULONG
// sizeof(CK_ULONG) bytes, a byte string has a value behind a non-zero
// length and fits a snapshot attribute). A value that breaks its type is
// CKR_ATTRIBUTE_VALUE_INVALID. The first attribute of a type counts.
#pragma once
#include <optional>

#include "base/byte_array.h"
#include "pkcs11_api.h"

namespace qeln::object {

class TemplateReader {
 public:
  TemplateReader(const CK_ATTRIBUTE* templ, CK_ULONG count) : templ_(templ), count_(templ == nullptr ? 0 : count) {}

  const CK_ATTRIBUTE* find(CK_ATTRIBUTE_TYPE type) const;
  std::optional<bool> flag(CK_ATTRIBUTE_TYPE type) const;
  bool flag(CK_ATTRIBUTE_TYPE type, bool absent) const { return flag(type).value_or(absent); }
  std::optional<CK_ULONG> ulong(CK_ATTRIBUTE_TYPE type) const;
  // False when absent; `maximum` bounds the length.
  bool bytes(CK_ATTRIBUTE_TYPE type, base::ByteArray& out, size_t maximum) const;
  // As bytes(); CKR_TEMPLATE_INCOMPLETE when absent, CKR_ATTRIBUTE_VALUE_INVALID
  // when empty.
  void required(CK_ATTRIBUTE_TYPE type, base::ByteArray& out, size_t maximum) const;

 private:
  const CK_ATTRIBUTE* templ_;
  CK_ULONG count_;
};

}  // namespace qeln::object
