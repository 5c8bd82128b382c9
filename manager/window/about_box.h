// The About box over the main window: the program's icon, name and version
// and its "확인" button.
#pragma once
#include <wx/wx.h>

namespace manager {

class AboutBox final : public wxDialog {
 public:
  explicit AboutBox(wxWindow* parent);

  wxButton* okButton() const { return ok_; }
  // The texts as they are on screen.
  wxString nameText() const { return name_->GetLabel(); }
  wxString versionText() const { return version_->GetLabel(); }
  wxSize iconSize() const { return icon_->GetBitmap().GetSize(); }

 private:
  wxStaticBitmap* icon_ = nullptr;
  wxStaticText* name_ = nullptr;
  wxStaticText* version_ = nullptr;
  wxButton* ok_ = nullptr;
};

}  // namespace manager
