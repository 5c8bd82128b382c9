/*
 * Builds the About box's texts from the main dialog's caption and file version.
 */
#include "manager/about_dialog.h"

#include "manager/main_dialog.h"

namespace manager {

std::string CAboutDlg::programName() { return CRavelinManagerDlg::kCaption; }

std::string CAboutDlg::versionLine() { return "버전 " + CRavelinManagerDlg::GetFileVersion(); }

}  // namespace manager
