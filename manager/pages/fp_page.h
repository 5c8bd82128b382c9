// The fingerprint management page.
#pragma once

#include "manager/page.h"

namespace manager {

class CTabDlgFP : public Page {
 public:
  static constexpr int kDialogId = 132;

  CTabDlgFP() : Page(kDialogId) {}
  PageLayout layout() const override;
  // Spin ranges and first values; the main dialog calls it once the page exists.
  void InitSpinControls();
};

}  // namespace manager
