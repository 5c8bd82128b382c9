#include "manager/pages/ti_page.h"

namespace manager {

PageLayout CTabDlgTI::layout() const { return {}; }

}  // namespace manager
