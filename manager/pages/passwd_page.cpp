#include "manager/pages/passwd_page.h"

namespace manager {

PageLayout CTabDlgPasswd::layout() const { return {}; }

}  // namespace manager
