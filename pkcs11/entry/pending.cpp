// Object entry points: they need the token's objects and answer "not
// supported" until they are there.
#include "log/log_facade.h"
#include "pkcs11_api.h"

#define NOT_YET(name) \
  qeln::base::logDebug("(%s) not supported.", #name); \
  return CKR_FUNCTION_NOT_SUPPORTED

CK_RV C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE *templ, unsigned long count, CK_OBJECT_HANDLE *object) { NOT_YET(C_CreateObject); }
CK_RV C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) { NOT_YET(C_DestroyObject); }
CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *templ, unsigned long count) { NOT_YET(C_GetAttributeValue); }
CK_RV C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *templ, unsigned long count) { NOT_YET(C_SetAttributeValue); }
