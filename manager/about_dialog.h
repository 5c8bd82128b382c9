// The token manager's About box, apart from its widgets: its caption, the
// program's name and version, and its one button. The window shows it with
// the program's icon.
#pragma once
#include <string>

namespace manager {

class CAboutDlg {
 public:
  static constexpr int kTemplateId = 100;
  // The entry that opens it, without its mnemonic and ellipsis.
  static constexpr const char* kCaption = "RavelinManager 정보";
  static constexpr const char* kOkLabel = "확인";

  // The main window's caption.
  static std::string programName();
  // "버전 " and the program's file version.
  static std::string versionLine();
};

}  // namespace manager
