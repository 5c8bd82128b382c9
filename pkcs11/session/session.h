// One PKCS#11 session: its handle, its slot, the caller's flags and the
// PKCS#11 session state.
#pragma once
#include "pkcs11_api.h"

namespace qeln::session {

class Session {
 public:
  // State CKS_RW_PUBLIC_SESSION with CKF_RW_SESSION in the flags, else
  // CKS_RO_PUBLIC_SESSION.
  Session(CK_SLOT_ID slotID, CK_FLAGS flags)
      : slotID_(slotID), flags_(flags), state_(readWrite() ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION) {}
  virtual ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  CK_SESSION_HANDLE handle() const { return handle_; }
  void setHandle(CK_SESSION_HANDLE handle) { handle_ = handle; }
  CK_SLOT_ID slotID() const { return slotID_; }
  CK_FLAGS flags() const { return flags_; }
  bool readWrite() const { return (flags_ & CKF_RW_SESSION) != 0; }
  CK_STATE state() const { return state_; }
  void setState(CK_STATE state) { state_ = state; }

 private:
  CK_SESSION_HANDLE handle_ = 0;
  CK_SLOT_ID slotID_;
  CK_FLAGS flags_;
  CK_STATE state_;
};

}  // namespace qeln::session
