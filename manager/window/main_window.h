// The main window: the tab control with the four pages, the picture and the
// OK and Cancel buttons, over the main dialog's logic.
#pragma once
#include <wx/notebook.h>
#include <wx/wx.h>

#include <vector>

#include "manager/main_dialog.h"
#include "manager/window/page_panel.h"

namespace manager {

class MainWindow final : public wxDialog {
 public:
  static constexpr int kTabControlId = 1001;
  static constexpr int kPictureId = 1025;

  // The logic's OnInitDialog has run and found a device.
  explicit MainWindow(CRavelinManagerDlg& logic);

  wxNotebook* tabs() const { return tabs_; }
  wxButton* button(int id) const { return id == wxID_OK ? ok_ : cancel_; }

 private:
  void onTabChanged(wxBookCtrlEvent& event);
  void onOk(wxCommandEvent& event);

  CRavelinManagerDlg& logic_;
  wxNotebook* tabs_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
};

}  // namespace manager
