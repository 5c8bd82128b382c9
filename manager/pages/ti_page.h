// The token information page: the token's user directory, read after a
// fingerprint login through the user API.
#pragma once

#include "manager/page.h"

namespace manager {

class CTabDlgTI : public Page {
 public:
  static constexpr int kDialogId = 139;

  CTabDlgTI() : Page(kDialogId) {}
  PageLayout layout() const override;
};

}  // namespace manager
