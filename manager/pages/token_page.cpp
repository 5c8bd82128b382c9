#include "manager/pages/token_page.h"

namespace manager {

PageLayout CTabDlgToken::layout() const { return {}; }

}  // namespace manager
