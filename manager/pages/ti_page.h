// The token information page: the token's user directory, read with the
// program's controller after a fingerprint login through the user API and
// shown with the identity and business numbers partly masked.
#pragma once

#include "manager/page.h"
#include "manager/token_api.h"
#include "manager/token_directory.h"

namespace manager {

class CTabDlgTI : public Page {
 public:
  static constexpr int kDialogId = 139;
  static constexpr int kBusinessNumber = 1028;
  static constexpr int kBusinessCertificate = 1029;
  // Person k: identity number 1030 + 2k, fingers and certificates 1031 + 2k.
  static constexpr int kPersonIdentity = 1030;
  static constexpr int kPersonCounts = 1031;
  static constexpr int kReadButton = 1036;

  // Binds the user API; the library stays loaded for the page's life.
  CTabDlgTI();
  PageLayout layout() const override;
  void onCommand(int controlId) override;

  // "읽어오기": one user API session, the fingerprint login, the directory
  // read and its display.
  void OnBnClickedRead() { ReadTokenInfo(); }
  void ReadTokenInfo();
  // 0 when the directory was read into the page's record, 1 otherwise.
  int ReadTokenDirectory();

 private:
  void BindTokenApi();
  void showDirectory();

  std::unique_ptr<TokenApiBinding> api_;
  DirectoryRecord record_;
};

}  // namespace manager
