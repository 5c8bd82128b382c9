// The PIN change page.
#pragma once

#include "manager/page.h"

namespace manager {

class CTabDlgPasswd : public Page {
 public:
  static constexpr int kDialogId = 130;

  CTabDlgPasswd() : Page(kDialogId) {}
  PageLayout layout() const override;
};

}  // namespace manager
