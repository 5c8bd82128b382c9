#include "manager/pages/fp_page.h"

namespace manager {

PageLayout CTabDlgFP::layout() const { return {}; }

void CTabDlgFP::InitSpinControls() {}

}  // namespace manager
