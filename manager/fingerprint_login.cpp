#include "manager/fingerprint_login.h"

#include "platform/message_box.h"

namespace manager {

namespace {
// Stands in until the user API binding is linked: the library counts as not
// found, so the login fails with the message the binding gives for that.
class MissingTokenApi final : public FingerprintLogin {
 public:
  bool LoginWithFingerprint(CCtrlOrvaneSensor*) override {
    plat::messageBox("Corvik.dll파일을 읽지 못하였습니다.");
    return false;
  }
};
}  // namespace

std::unique_ptr<FingerprintLogin> bindFingerprintLogin() { return std::make_unique<MissingTokenApi>(); }

}  // namespace manager
