#include "manager/window/about_box.h"

#include "manager/about_dialog.h"
#include "manager/window/art.h"
#include "ui/helper/wx_common.h"

namespace manager {

namespace {
constexpr int kGap = 12;
constexpr int kFontPoints = 10;
constexpr int kIconSize = 48;
}  // namespace

AboutBox::AboutBox(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(CAboutDlg::kCaption)) {
  SetFont(ui::wx::hangulFont(kFontPoints));
  icon_ = new wxStaticBitmap(this, wxID_ANY, programIcons().GetIcon(kIconSize, wxIconBundle::FALLBACK_NEAREST_LARGER));
  name_ = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(CAboutDlg::programName().c_str()));
  name_->SetFont(GetFont().Bold());
  version_ = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(CAboutDlg::versionLine().c_str()));
  ok_ = new wxButton(this, wxID_OK, wxString::FromUTF8(CAboutDlg::kOkLabel));
  ok_->SetDefault();

  auto* texts = new wxBoxSizer(wxVERTICAL);
  texts->Add(name_, 0, wxBOTTOM, kGap / 2);
  texts->Add(version_);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(icon_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  top->Add(texts, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap * 3);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 0, wxEXPAND | wxALL, kGap);
  column->Add(ok_, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  SetSizerAndFit(column);
  CentreOnParent();
}

}  // namespace manager
