// The functions of the standard list that this module does not offer
// (C_SignUpdate and C_SignFinal, which also end an active signature, are
// with the signing entry points).
#include "log/log_facade.h"
#include "pkcs11_api.h"

// Gives the remaining standard functions a body that logs the function's name and returns
// CKR_FUNCTION_NOT_SUPPORTED. They read no argument, take no lock and do not ask whether the
// library is loaded, so the answer is the same before C_Initialize, with null pointers or with a
// bad handle. Output parameters stay as the caller left them. The macro expands to two statements,
// the last one a return completed by the semicolon at the place of use, so it has to end a
// function body and must not follow an unbraced if.
#define NOT_SUPPORTED(name) \
  qeln::base::logDebug("(%s) not supported.", #name); \
  return CKR_FUNCTION_NOT_SUPPORTED

// Returns at once even when the caller asked to block. A caller that wants to notice a token has
// to poll C_GetSlotInfo for CKF_TOKEN_PRESENT.
CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID *slot, void *reserved) { NOT_SUPPORTED(C_WaitForSlotEvent); }
// Nothing on the token is erased or relabelled, and the PIN does not reach the log, since only the
// function name is printed.
CK_RV C_InitToken(CK_SLOT_ID slot_id, unsigned char *pin, unsigned long pin_len, unsigned char *label) { NOT_SUPPORTED(C_InitToken); }
// The PIN function with real work behind it is C_SetPIN, which needs the old PIN as well as the
// new one.
CK_RV C_InitPIN(CK_SESSION_HANDLE session, unsigned char *pin, unsigned long pin_len) { NOT_SUPPORTED(C_InitPIN); }
// No handle is written to new_object, so the caller must not use that variable afterwards.
CK_RV C_CopyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *templ, unsigned long count, CK_OBJECT_HANDLE *new_object) { NOT_SUPPORTED(C_CopyObject); }
CK_RV C_GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, unsigned long *size) { NOT_SUPPORTED(C_GetObjectSize); }
// The length is not written either, so the usual first call with a null buffer learns no size.
CK_RV C_GetOperationState(CK_SESSION_HANDLE session, unsigned char *operation_state, unsigned long *operation_state_len) { NOT_SUPPORTED(C_GetOperationState); }
CK_RV C_SetOperationState(CK_SESSION_HANDLE session, unsigned char *operation_state, unsigned long operation_state_len, CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentiation_key) { NOT_SUPPORTED(C_SetOperationState); }
// No operation becomes active, so the encryption calls that follow give this same code and not
// CKR_OPERATION_NOT_INITIALIZED. The mechanism table agrees: its RSA row carries no CKF_ENCRYPT.
CK_RV C_EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key) { NOT_SUPPORTED(C_EncryptInit); }
CK_RV C_Encrypt(CK_SESSION_HANDLE session, unsigned char *data, unsigned long data_len, unsigned char *encrypted_data, unsigned long *encrypted_data_len) { NOT_SUPPORTED(C_Encrypt); }
CK_RV C_EncryptUpdate(CK_SESSION_HANDLE session, unsigned char *part, unsigned long part_len, unsigned char *encrypted_part, unsigned long *encrypted_part_len) { NOT_SUPPORTED(C_EncryptUpdate); }
CK_RV C_EncryptFinal(CK_SESSION_HANDLE session, unsigned char *last_encrypted_part, unsigned long *last_encrypted_part_len) { NOT_SUPPORTED(C_EncryptFinal); }
// Only decryption in parts is refused here; C_DecryptInit and C_Decrypt are not among these
// functions. As the session is not touched, an operation begun by C_DecryptInit is not ended by
// this call.
CK_RV C_DecryptUpdate(CK_SESSION_HANDLE session, unsigned char *encrypted_part, unsigned long encrypted_part_len, unsigned char *part, unsigned long *part_len) { NOT_SUPPORTED(C_DecryptUpdate); }
CK_RV C_DecryptFinal(CK_SESSION_HANDLE session, unsigned char *last_part, unsigned long *last_part_len) { NOT_SUPPORTED(C_DecryptFinal); }
// The mechanism table lists no digest, so a caller that signs with CKM_RSA_PKCS has to hash the
// data itself beforehand.
CK_RV C_DigestInit(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism) { NOT_SUPPORTED(C_DigestInit); }
CK_RV C_Digest(CK_SESSION_HANDLE session, unsigned char *data, unsigned long data_len, unsigned char *digest, unsigned long *digest_len) { NOT_SUPPORTED(C_Digest); }
CK_RV C_DigestUpdate(CK_SESSION_HANDLE session, unsigned char *part, unsigned long part_len) { NOT_SUPPORTED(C_DigestUpdate); }
CK_RV C_DigestKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) { NOT_SUPPORTED(C_DigestKey); }
CK_RV C_DigestFinal(CK_SESSION_HANDLE session, unsigned char *digest, unsigned long *digest_len) { NOT_SUPPORTED(C_DigestFinal); }
// The RSA row advertises CKF_SIGN but not CKF_SIGN_RECOVER, in line with this refusal.
CK_RV C_SignRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key) { NOT_SUPPORTED(C_SignRecoverInit); }
CK_RV C_SignRecover(CK_SESSION_HANDLE session, unsigned char *data, unsigned long data_len, unsigned char *signature, unsigned long *signature_len) { NOT_SUPPORTED(C_SignRecover); }
// Verification needs only the public key, so a caller can do it in software outside the module.
CK_RV C_VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key) { NOT_SUPPORTED(C_VerifyInit); }
// The code says nothing about the signature: it differs from CKR_SIGNATURE_INVALID, and callers
// should keep the two apart.
CK_RV C_Verify(CK_SESSION_HANDLE session, unsigned char *data, unsigned long data_len, unsigned char *signature, unsigned long signature_len) { NOT_SUPPORTED(C_Verify); }
CK_RV C_VerifyUpdate(CK_SESSION_HANDLE session, unsigned char *part, unsigned long part_len) { NOT_SUPPORTED(C_VerifyUpdate); }
CK_RV C_VerifyFinal(CK_SESSION_HANDLE session, unsigned char *signature, unsigned long signature_len) { NOT_SUPPORTED(C_VerifyFinal); }
CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key) { NOT_SUPPORTED(C_VerifyRecoverInit); }
CK_RV C_VerifyRecover(CK_SESSION_HANDLE session, unsigned char *signature, unsigned long signature_len, unsigned char *data, unsigned long *data_len) { NOT_SUPPORTED(C_VerifyRecover); }
// The four combined calls each join two operations, and each has at least one half, digesting,
// encrypting or verifying, that is refused in this file too.
CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE session, unsigned char *part, unsigned long part_len, unsigned char *encrypted_part, unsigned long *encrypted_part_len) { NOT_SUPPORTED(C_DigestEncryptUpdate); }
CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE session, unsigned char *encrypted_part, unsigned long encrypted_part_len, unsigned char *part, unsigned long *part_len) { NOT_SUPPORTED(C_DecryptDigestUpdate); }
CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE session, unsigned char *part, unsigned long part_len, unsigned char *encrypted_part, unsigned long *encrypted_part_len) { NOT_SUPPORTED(C_SignEncryptUpdate); }
CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE session, unsigned char *encrypted_part, unsigned long encrypted_part_len, unsigned char *part, unsigned long *part_len) { NOT_SUPPORTED(C_DecryptVerifyUpdate); }
// Concerns secret keys. Key pairs are a separate matter: C_GenerateKeyPair is not refused here,
// and the mechanism table lists its RSA mechanism.
CK_RV C_GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_ATTRIBUTE *templ, unsigned long count, CK_OBJECT_HANDLE *key) { NOT_SUPPORTED(C_GenerateKey); }
// Neither key handle is looked up, so a wrong handle is not reported as such.
CK_RV C_WrapKey(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key, unsigned char *wrapped_key, unsigned long *wrapped_key_len) { NOT_SUPPORTED(C_WrapKey); }
// Creates no object, on the token or in the session; the same holds for C_DeriveKey below.
CK_RV C_UnwrapKey(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE unwrapping_key, unsigned char *wrapped_key, unsigned long wrapped_key_len, CK_ATTRIBUTE *templ, unsigned long attribute_count, CK_OBJECT_HANDLE *key) { NOT_SUPPORTED(C_UnwrapKey); }
CK_RV C_DeriveKey(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE *templ, unsigned long attribute_count, CK_OBJECT_HANDLE *key) { NOT_SUPPORTED(C_DeriveKey); }
// This and C_CancelFunction are the standard's legacy calls for functions running in parallel;
// neither affects a call in progress on another thread.
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE session) { NOT_SUPPORTED(C_GetFunctionStatus); }
CK_RV C_CancelFunction(CK_SESSION_HANDLE session) { NOT_SUPPORTED(C_CancelFunction); }
