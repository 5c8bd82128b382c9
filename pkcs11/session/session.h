// One PKCS#11 session: its handle, its slot, the caller's flags, the PKCS#11
// session state, the operation active in it (a search, a signature, a
// decryption) and the session objects it created.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pkcs11_api.h"
#include "service/operation.h"

namespace qeln::service {
class ObjectFinder;
}
namespace qeln::token {
class Slot;
}

namespace qeln::session {

class Session {
 public:
  // State CKS_RW_PUBLIC_SESSION with CKF_RW_SESSION in the flags, else
  // CKS_RO_PUBLIC_SESSION.
  Session(CK_SLOT_ID slotID, CK_FLAGS flags);
  // Frees the session objects this session still owns, and nothing else.
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  CK_SESSION_HANDLE handle() const { return handle_; }
  void setHandle(CK_SESSION_HANDLE handle) { handle_ = handle; }
  CK_SLOT_ID slotID() const { return slotID_; }
  CK_FLAGS flags() const { return flags_; }
  bool readWrite() const { return (flags_ & CKF_RW_SESSION) != 0; }
  CK_STATE state() const { return state_; }
  void setState(CK_STATE state) { state_ = state; }
  // Tags what this session owns in the process-wide session object table;
  // never reused within the process, unlike handles.
  uint64_t ownerTag() const { return ownerTag_; }

  // The search: CKR_OPERATION_ACTIVE when one is active.
  void findObjectsInit(const CK_ATTRIBUTE* templ, CK_ULONG count);
  service::ObjectFinder* finder() const { return finder_.get(); }
  // CKR_OPERATION_NOT_INITIALIZED without a search.
  void findObjectsFinal();

  // CKR_OPERATION_ACTIVE while a signature is active.
  void signInit(CK_OBJECT_HANDLE key, int32_t hashId);
  service::SignContext* signContext() const { return signContext_.get(); }
  // CKR_OPERATION_NOT_INITIALIZED without a signature. The call ends the
  // operation unless it was a length query or its buffer was too small.
  void sign(token::Slot& slot, const uint8_t* data, CK_ULONG length, uint8_t* signature, CK_ULONG* signatureLength);
  void endSign() { signContext_.reset(); }

  // CKR_OPERATION_ACTIVE while a decryption is active.
  void decryptInit(CK_OBJECT_HANDLE key);
  service::DecryptContext* decryptContext() const { return decryptContext_.get(); }
  // As sign(), for the decryption.
  void decrypt(token::Slot& slot, const uint8_t* input, CK_ULONG length, uint8_t* output, CK_ULONG* outputLength);

  // Session objects (handles 36 to 70, shared by the process).
  CK_OBJECT_HANDLE createObject(const CK_ATTRIBUTE* templ, CK_ULONG count);
  void destroyObject(CK_OBJECT_HANDLE handle);
  void getAttrs(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count) const;
  void setAttrs(CK_OBJECT_HANDLE handle, const CK_ATTRIBUTE* templ, CK_ULONG count);
  const std::vector<CK_OBJECT_HANDLE>& objectHandles() const { return objectHandles_; }

 private:
  CK_SESSION_HANDLE handle_ = 0;
  CK_SLOT_ID slotID_;
  CK_FLAGS flags_;
  CK_STATE state_;
  uint64_t ownerTag_;
  std::unique_ptr<service::ObjectFinder> finder_;
  std::unique_ptr<service::SignContext> signContext_;
  std::unique_ptr<service::DecryptContext> decryptContext_;
  std::vector<CK_OBJECT_HANDLE> objectHandles_;
};

}  // namespace qeln::session
