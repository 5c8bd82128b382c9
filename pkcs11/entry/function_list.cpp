// The function list handed out by C_GetFunctionList, in the standard order.
#include <atomic>

#include "entry/entry_frame.h"
#include "pkcs11_api.h"

namespace {
// Keeps one static table of entry-point addresses and gives callers a pointer to it. A caller
// reaches a function by its place in CK_FUNCTION_LIST, so the order here must match that struct;
// swapping two entries of one signature, such as C_GetFunctionStatus and C_CancelFunction, would
// compile and misroute calls. Functions the module does not offer fill their places too, so a
// caller gets a return code from them and not a null pointer.
CK_FUNCTION_LIST gFunctionList = {
    {2, 2},
    C_Initialize,
    C_Finalize,
    C_GetInfo,
    C_GetFunctionList,
    C_GetSlotList,
    C_GetSlotInfo,
    C_GetTokenInfo,
    C_GetMechanismList,
    C_GetMechanismInfo,
    C_InitToken,
    C_InitPIN,
    C_SetPIN,
    C_OpenSession,
    C_CloseSession,
    C_CloseAllSessions,
    C_GetSessionInfo,
    C_GetOperationState,
    C_SetOperationState,
    C_Login,
    C_Logout,
    C_CreateObject,
    C_CopyObject,
    C_DestroyObject,
    C_GetObjectSize,
    C_GetAttributeValue,
    C_SetAttributeValue,
    C_FindObjectsInit,
    C_FindObjects,
    C_FindObjectsFinal,
    C_EncryptInit,
    C_Encrypt,
    C_EncryptUpdate,
    C_EncryptFinal,
    C_DecryptInit,
    C_Decrypt,
    C_DecryptUpdate,
    C_DecryptFinal,
    C_DigestInit,
    C_Digest,
    C_DigestUpdate,
    C_DigestKey,
    C_DigestFinal,
    C_SignInit,
    C_Sign,
    C_SignUpdate,
    C_SignFinal,
    C_SignRecoverInit,
    C_SignRecover,
    C_VerifyInit,
    C_Verify,
    C_VerifyUpdate,
    C_VerifyFinal,
    C_VerifyRecoverInit,
    C_VerifyRecover,
    C_DigestEncryptUpdate,
    C_DecryptDigestUpdate,
    C_SignEncryptUpdate,
    C_DecryptVerifyUpdate,
    C_GenerateKey,
    C_GenerateKeyPair,
    C_WrapKey,
    C_UnwrapKey,
    C_DeriveKey,
    C_SeedRandom,
    C_GenerateRandom,
    C_GetFunctionStatus,
    C_CancelFunction,
    C_WaitForSlotEvent
};
// The exchange lets exactly one successful call see false, even with several threads. A call with
// a null list returns before it and does not use up that first turn.
std::atomic<bool> gHandedOut{false};
}  // namespace

// Does not ask whether the library is initialized, because a caller needs the table before it can
// call C_Initialize through it.
CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  // Tested ahead of runEntry, so an unusable module logs the reason but no start line.
  if (!qeln::module::moduleUsable()) {
    qeln::base::logError("(C_GetFunctionList) module not usable: %s",
                         qeln::module::moduleState().attachProblem.c_str());
    return CKR_GENERAL_ERROR;
  }
  return qeln::entry::runEntry("C_GetFunctionList", qeln::entry::ModuleLock::Skip, "done",
                               [list]() -> qeln::entry::Early {
                                 if (list == nullptr) return CKR_ARGUMENTS_BAD;
                                 *list = &gFunctionList;
                                 // Only the first hand-out ends with the done line.
                                 if (gHandedOut.exchange(true)) return CKR_OK;
                                 return qeln::entry::kGoOn;
                               });
}
