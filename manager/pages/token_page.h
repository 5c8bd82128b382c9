// The token initialisation page.
#pragma once

#include "manager/page.h"

namespace manager {

class CTabDlgToken : public Page {
 public:
  static constexpr int kDialogId = 131;

  CTabDlgToken() : Page(kDialogId) {}
  PageLayout layout() const override;
};

}  // namespace manager
