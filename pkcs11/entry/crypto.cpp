// Key-pair generation, signatures, decryption and random numbers.
#include "base/toolkit_bridge.h"
#include "entry/entry_frame.h"
#include "entry/session_lookup.h"
#include "service/operation.h"
#include "service/random.h"
#include "token/ck_error.h"

using namespace qeln::entry;

namespace {

// The signing mechanisms and the hash each one asks for.
struct SignMechanism {
  CK_MECHANISM_TYPE type;
  int32_t hashId;
};
constexpr SignMechanism kSignMechanisms[] = {
    {CKM_RSA_PKCS, qeln::service::kHashNone},          {CKM_SHA1_RSA_PKCS, qeln::service::kHashSha1},
    {CKM_SHA256_RSA_PKCS, qeln::service::kHashSha256}, {CKM_SHA384_RSA_PKCS, qeln::service::kHashSha384},
    {CKM_SHA512_RSA_PKCS, qeln::service::kHashSha512},
};

int32_t signHash(const CK_MECHANISM* mechanism) {
  if (mechanism == nullptr) qeln::fail(CKR_ARGUMENTS_BAD);
  for (const SignMechanism& m : kSignMechanisms)
    if (m.type == mechanism->mechanism) return m.hashId;
  qeln::fail(CKR_MECHANISM_INVALID);
}

void requireLogin(const qeln::token::Slot* slot) {
  if (slot == nullptr || !slot->loggedIn()) qeln::fail(CKR_USER_NOT_LOGGED_IN);
}

// The random entry points: a logged-in session and a buffer of `length`.
void checkRandomCall(const char* name, CK_SESSION_HANDLE handle, const void* buffer, CK_ULONG length) {
  qeln::base::logTrace("(%s) hSession: [%lu]", name, handle);
  requireLogin(findSession(handle).slot.get());
  if (buffer == nullptr && length != 0) qeln::fail(CKR_ARGUMENTS_BAD);
}

// Multi-part signing is not offered; a session that tried it has no
// signature left active, as after any failed signing call.
CK_RV endSignNotSupported(const char* name, CK_SESSION_HANDLE handle) {
  runEntry(name, ModuleLock::Skip, "done", [&] { findSession(handle).session->endSign(); });
  qeln::base::logDebug("(%s) not supported.", name);
  return CKR_FUNCTION_NOT_SUPPORTED;
}

}  // namespace

CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_ATTRIBUTE* publicTemplate,
                        CK_ULONG publicCount, CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                        CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey) {
  return runEntry("C_GenerateKeyPair", ModuleLock::Take, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_GenerateKeyPair", handle);
    const Found found = findSession(handle);
    qeln::base::logDebug("(%s) Slot ID: [%lu].", "C_GenerateKeyPair", found.slot->slotID());
    qeln::service::checkKeyPairMechanism(mechanism);
    requireLogin(found.slot.get());
    tokenOf(found).generateKeyPair(publicTemplate, publicCount, privateTemplate, privateCount, publicKey,
                                   privateKey);
  });
}

CK_RV C_SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  return runEntry("C_SignInit", ModuleLock::Skip, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_SignInit", handle);
    qeln::base::logTrace("(%s) object handle: [%lu]", "C_SignInit", key);
    const Found found = findSession(handle);
    const int32_t hashId = signHash(mechanism);
    tokenOf(found).requireKey(key);
    found.session->signInit(key, hashId);
  });
}

CK_RV C_Sign(CK_SESSION_HANDLE handle, CK_BYTE* data, CK_ULONG length, CK_BYTE* signature,
             CK_ULONG* signatureLength) {
  return runEntry("C_Sign", ModuleLock::Skip, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_Sign", handle);
    const Found found = findSession(handle);
    found.session->sign(*found.slot, data, length, signature, signatureLength);
  });
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE handle, CK_BYTE* part, CK_ULONG length) {
  return endSignNotSupported("C_SignUpdate", handle);
}

CK_RV C_SignFinal(CK_SESSION_HANDLE handle, CK_BYTE* signature, CK_ULONG* signatureLength) {
  return endSignNotSupported("C_SignFinal", handle);
}

CK_RV C_DecryptInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  return runEntry("C_DecryptInit", ModuleLock::Skip, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_DecryptInit", handle);
    const Found found = findSession(handle);
    qeln::service::checkDecryptMechanism(mechanism);
    tokenOf(found).requireKey(key);
    found.session->decryptInit(key);
  });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE handle, CK_BYTE* input, CK_ULONG length, CK_BYTE* output, CK_ULONG* outputLength) {
  return runEntry("C_Decrypt", ModuleLock::Skip, "end", [&] {
    qeln::base::logTrace("(%s) hSession: [%lu]", "C_Decrypt", handle);
    const Found found = findSession(handle);
    found.session->decrypt(*found.slot, input, length, output, outputLength);
  });
}

CK_RV C_SeedRandom(CK_SESSION_HANDLE handle, CK_BYTE* seed, CK_ULONG length) {
  return runEntry("C_SeedRandom", ModuleLock::Skip, "end", [&] {
    checkRandomCall("C_SeedRandom", handle, seed, length);
    qeln::base::toolkitSeed(seed, length);
  });
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE handle, CK_BYTE* out, CK_ULONG length) {
  return runEntry("C_GenerateRandom", ModuleLock::Skip, "end", [&] {
    checkRandomCall("C_GenerateRandom", handle, out, length);
    qeln::service::generateRandom(out, length);
  });
}
