/*
 * Looks attributes up in a caller's template and hands out typed values, keeping an absent
 * attribute (no value, or false) apart from a malformed one, which throws.
 */
#include "template_reader.h"

#include "object/object.h"
#include "token/ck_error.h"

namespace qeln::object {

// The result points into the caller's template, which must outlive it. A null template has count
// 0, so the loop never reads it.
const CK_ATTRIBUTE* TemplateReader::find(CK_ATTRIBUTE_TYPE type) const {
  for (CK_ULONG i = 0; i < count_; ++i)
    if (templ_[i].type == type) return &templ_[i];
  return nullptr;
}

std::optional<bool> TemplateReader::flag(CK_ATTRIBUTE_TYPE type) const {
  const CK_ATTRIBUTE* a = find(type);
  if (a == nullptr) return std::nullopt;
  if (a->pValue == nullptr || a->ulValueLen != sizeof(CK_BBOOL)) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  // Any non-zero byte counts as true, not just CK_TRUE.
  return *static_cast<const CK_BBOOL*>(a->pValue) != CK_FALSE;
}

std::optional<CK_ULONG> TemplateReader::ulong(CK_ATTRIBUTE_TYPE type) const {
  const CK_ATTRIBUTE* a = find(type);
  if (a == nullptr) return std::nullopt;
  if (a->pValue == nullptr || a->ulValueLen != sizeof(CK_ULONG)) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  return *static_cast<const CK_ULONG*>(a->pValue);
}

bool TemplateReader::bytes(CK_ATTRIBUTE_TYPE type, base::ByteArray& out, size_t maximum) const {
  const CK_ATTRIBUTE* a = find(type);
  if (a == nullptr) return false;
  // A null pointer is accepted with length 0 and gives an empty value. On failure out is not
  // changed.
  if (a->ulValueLen > maximum || (a->ulValueLen > 0 && a->pValue == nullptr)) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  out.assign(static_cast<const uint8_t*>(a->pValue), a->ulValueLen);
  return true;
}

void TemplateReader::required(CK_ATTRIBUTE_TYPE type, base::ByteArray& out, size_t maximum) const {
  if (!bytes(type, out, maximum)) fail(CKR_TEMPLATE_INCOMPLETE);
  // bytes() lets an empty value through, so it is refused here.
  if (out.empty()) fail(CKR_ATTRIBUTE_VALUE_INVALID);
}

}  // namespace qeln::object
