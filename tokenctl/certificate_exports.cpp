// The S_ certificate and R-value exports: argument checks, then the
// operations of certificates.cpp inside one transaction.
#include "tokenctl/certificates.h"
#include "tokenctl/control_api.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/token_export.h"

namespace tokenctl {
namespace {

// The frame of the slot-addressed exports: the token's, then the slot check.
template <typename Body>
S_RESULT slotExport(const char* name, int32_t token, int32_t slot, Body&& body) {
  // The body runs only for a valid slot, so the operations behind it can index the slot arrays
  // without checking again.
  return tokenExport(name, token, [&]() -> S_RESULT { return validKeySlot(slot) ? body() : S_ERR_BAD_KEY_SLOT; });
}

}  // namespace
}  // namespace tokenctl

using namespace tokenctl;

TOKENCTL_EXPORT int32_t S_GetCertificateList(int32_t token, int32_t* count, int32_t* index, int32_t* length) {
  return tokenExport("S_GetCertificateList", token, [&]() -> S_RESULT {
    // getCertificateList clears all three outputs before it asks the token, and fills kMaxKeySlots
    // entries in both arrays whatever the count, so the caller's arrays need that size.
    if (count == nullptr || index == nullptr || length == nullptr) return S_ERR_BAD_ARGUMENT;
    return getCertificateList(count, index, length);
  });
}

TOKENCTL_EXPORT int32_t S_GetCertificate(int32_t token, int32_t slot, uint8_t* certificate) {
  return slotExport("S_GetCertificate", token, slot, [&]() -> S_RESULT {
    // No capacity is passed in and no length comes back: the buffer must hold
    // kMaxCertificateLength bytes, and the length is available from S_GetCertificateList.
    return certificate == nullptr ? S_ERR_BAD_ARGUMENT : getCertificate(slot, certificate);
  });
}

TOKENCTL_EXPORT int32_t S_GetCertificateR(int32_t token, int32_t slot, uint8_t* r) {
  // The buffer must hold kCertificateRLength bytes.
  return slotExport("S_GetCertificateR", token, slot,
                    [&]() -> S_RESULT { return r == nullptr ? S_ERR_BAD_ARGUMENT : getCertificateR(slot, r); });
}

TOKENCTL_EXPORT int32_t S_PutCertificateR(int32_t token, int32_t slot, const uint8_t* r) {
  return slotExport("S_PutCertificateR", token, slot,
                    [&]() -> S_RESULT { return r == nullptr ? S_ERR_BAD_ARGUMENT : putCertificateR(slot, r); });
}

// `kind` is not used: the kind byte comes from the certificate itself.
TOKENCTL_EXPORT int32_t S_PushCertificate(int32_t token, int32_t slot, const uint8_t* certificate, int32_t length,
                                          int32_t, const uint8_t* r, int32_t* slotOut) {
  // slotExport would reject slot -1, which here asks for a new slot; pushCertificate does the
  // range check itself.
  return tokenExport("S_PushCertificate", token, [&]() -> S_RESULT {
    if (certificate == nullptr || slotOut == nullptr) return S_ERR_BAD_ARGUMENT;
    // pushCertificate copies this many bytes into the slot's fixed-size cache without another
    // check, so the bound has to hold here. A null r is allowed and means that no R value is
    // written.
    if (length <= 0 || static_cast<size_t>(length) > kMaxCertificateLength) return S_ERR_BAD_LENGTH;
    return pushCertificate(slot, certificate, length, r, slotOut);
  });
}

TOKENCTL_EXPORT int32_t S_DeleteCertificate(int32_t token, int32_t slot) {
  // deleteCertificate indexes the kind bytes with the slot unchecked and relies on slotExport for
  // the range.
  return slotExport("S_DeleteCertificate", token, slot, [&] { return deleteCertificate(slot); });
}

TOKENCTL_EXPORT int32_t S_DeleteKeyContext(int32_t token, int32_t slot) {
  return tokenExport("S_DeleteKeyContext", token, [&] { return TOOL_DeleteKeyContext(slot); });
}
