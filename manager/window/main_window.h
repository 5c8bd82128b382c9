// The main window: the tab control with the four pages, the picture and the
// OK and Cancel buttons, over the main dialog's logic. GTK lets a program
// add nothing to the window manager's window menu, so the window-menu entry
// of the About box is the window's context menu: a right click anywhere
// outside a text field, or the menu key or Shift+F10 on a control that is
// not one (a text field keeps its own editing menu).
#pragma once
#include <wx/notebook.h>
#include <wx/wx.h>

#include <string>
#include <utility>
#include <vector>

#include "manager/main_dialog.h"
#include "manager/window/about_box.h"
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
  // The About box while it is shown, else nullptr.
  AboutBox* aboutBox() const { return about_; }
  // The context menu's entries (command id, text) while it is on screen,
  // else none.
  std::vector<std::pair<int, std::string>> openMenu() const;

 private:
  void onTabChanged(wxBookCtrlEvent& event);
  void onOk(wxCommandEvent& event);
  void onContextMenu(wxContextMenuEvent& event);
  void onMenuShown(wxMenuEvent& event);
  void onMenuCommand(wxCommandEvent& event);
  void runAboutBox();

  CRavelinManagerDlg& logic_;
  wxNotebook* tabs_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxMenu* menu_ = nullptr;  // while it pops up
  bool menuShown_ = false;
  AboutBox* about_ = nullptr;
};

}  // namespace manager
