#include "manager/window/main_window.h"

#include "manager/window/art.h"
#include "ui/helper/wx_common.h"

namespace manager {

namespace {
constexpr int kGap = 8;
constexpr int kFontPoints = 10;
// Dialog units of the tab control, as the dialog template gives it.
constexpr int kTabWidthDu = 300;
constexpr int kTabHeightDu = 190;
}  // namespace

MainWindow::MainWindow(CRavelinManagerDlg& logic)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(CRavelinManagerDlg::windowTitle().c_str()), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
      logic_(logic) {
  SetFont(ui::wx::hangulFont(kFontPoints));
  SetIcons(programIcons());

  tabs_ = new wxNotebook(this, kTabControlId);
  const std::vector<std::string>& titles = logic_.tabTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    Page* page = logic_.page(static_cast<int>(i));
    if (page == nullptr) continue;
    tabs_->AddPage(new PagePanel(tabs_, *page), wxString::FromUTF8(titles[i].c_str()), i == 0);
  }
  tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MainWindow::onTabChanged, this);
  // At least the template's size, and room for the largest page.
  wxSize size = tabs_->GetBestSize();
  size.IncTo(ConvertDialogToPixels(wxSize(kTabWidthDu, kTabHeightDu)));
  tabs_->SetMinSize(size);

  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(new wxStaticBitmap(this, kPictureId, tokenPicture()), 0, wxALIGN_CENTER_VERTICAL);
  bottom->AddStretchSpacer();
  ok_ = new wxButton(this, wxID_OK, wxString::FromUTF8(CRavelinManagerDlg::kOkLabel));
  cancel_ = new wxButton(this, wxID_CANCEL, wxString::FromUTF8(CRavelinManagerDlg::kCancelLabel));
  bottom->Add(ok_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  bottom->Add(cancel_, 0, wxALIGN_CENTER_VERTICAL);
  ok_->Bind(wxEVT_BUTTON, &MainWindow::onOk, this);
  // Right clicks and the menu keys of every child come up to the window.
  Bind(wxEVT_CONTEXT_MENU, &MainWindow::onContextMenu, this);
  Bind(wxEVT_MENU_OPEN, &MainWindow::onMenuShown, this);
  Bind(wxEVT_MENU_CLOSE, &MainWindow::onMenuShown, this);
  Bind(wxEVT_MENU, &MainWindow::onMenuCommand, this);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(tabs_, 1, wxEXPAND | wxALL, kGap);
  column->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  SetSizerAndFit(column);
  CentreOnScreen();
}

void MainWindow::onTabChanged(wxBookCtrlEvent& event) {
  logic_.OnTcnSelchangeTab(event.GetSelection());
  event.Skip();
}

void MainWindow::onContextMenu(wxContextMenuEvent& event) {
  auto* source = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (dynamic_cast<wxTextCtrl*>(source) != nullptr) {
    event.Skip();  // the field's own cut, copy and paste
    return;
  }
  // From the keyboard the event has no place: the menu opens on the control
  // that has the focus.
  wxPoint at = event.GetPosition();
  if (at == wxDefaultPosition && source != nullptr) {
    const wxRect r = source->GetScreenRect();
    at = wxPoint(r.x + r.width / 2, r.y + r.height / 2);
  }
  wxMenu menu;
  menu.Append(static_cast<int>(CRavelinManagerDlg::kAboutCommandId),
              wxString::FromUTF8(CRavelinManagerDlg::kAboutEntryText));
  menu_ = &menu;
  PopupMenu(&menu, at == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(at));
  menu_ = nullptr;
  menuShown_ = false;
}

void MainWindow::onMenuShown(wxMenuEvent& event) {
  if (event.GetMenu() == menu_ && menu_ != nullptr) menuShown_ = event.GetEventType() == wxEVT_MENU_OPEN;
  event.Skip();
}

std::vector<std::pair<int, std::string>> MainWindow::openMenu() const {
  std::vector<std::pair<int, std::string>> entries;
  if (menu_ == nullptr || !menuShown_) return entries;
  for (const wxMenuItem* item : menu_->GetMenuItems())
    entries.emplace_back(item->GetId(), item->GetItemLabel().utf8_string());
  return entries;
}

void MainWindow::onMenuCommand(wxCommandEvent& event) {
  if (event.GetId() < 0 || !CRavelinManagerDlg::OnSysCommand(static_cast<unsigned>(event.GetId()))) {
    event.Skip();
    return;
  }
  runAboutBox();
}

void MainWindow::runAboutBox() {
  AboutBox box(this);
  about_ = &box;
  box.ShowModal();
  about_ = nullptr;
}

void MainWindow::onOk(wxCommandEvent& event) {
  logic_.OnBnClickedOk();
  EndModal(wxID_OK);
  (void)event;
}

}  // namespace manager
