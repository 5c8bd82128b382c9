// Session, object and cryptographic entry points: they need the session
// layer of the object model and answer "not supported" until it is there.
#include "log/log_facade.h"
#include "pkcs11_api.h"

#define NOT_YET(name) \
  qeln::base::logDebug("(%s) not supported.", #name); \
  return CKR_FUNCTION_NOT_SUPPORTED

CK_RV C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE *templ, unsigned long count, CK_OBJECT_HANDLE *object) { NOT_YET(C_CreateObject); }
CK_RV C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) { NOT_YET(C_DestroyObject); }
CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *templ, unsigned long count) { NOT_YET(C_GetAttributeValue); }
CK_RV C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *templ, unsigned long count) { NOT_YET(C_SetAttributeValue); }
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE *templ, unsigned long count) { NOT_YET(C_FindObjectsInit); }
CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE *object, unsigned long max_object_count, unsigned long *object_count) { NOT_YET(C_FindObjects); }
CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session) { NOT_YET(C_FindObjectsFinal); }
CK_RV C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key) { NOT_YET(C_SignInit); }
CK_RV C_Sign(CK_SESSION_HANDLE session, unsigned char *data, unsigned long data_len, unsigned char *signature, unsigned long *signature_len) { NOT_YET(C_Sign); }
CK_RV C_DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key) { NOT_YET(C_DecryptInit); }
CK_RV C_Decrypt(CK_SESSION_HANDLE session, unsigned char *encrypted_data, unsigned long encrypted_data_len, unsigned char *data, unsigned long *data_len) { NOT_YET(C_Decrypt); }
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_ATTRIBUTE *public_key_template, unsigned long public_key_attribute_count, CK_ATTRIBUTE *private_key_template, unsigned long private_key_attribute_count, CK_OBJECT_HANDLE *public_key, CK_OBJECT_HANDLE *private_key) { NOT_YET(C_GenerateKeyPair); }
CK_RV C_SeedRandom(CK_SESSION_HANDLE session, unsigned char *seed, unsigned long seed_len) { NOT_YET(C_SeedRandom); }
CK_RV C_GenerateRandom(CK_SESSION_HANDLE session, unsigned char *random_data, unsigned long random_len) { NOT_YET(C_GenerateRandom); }
