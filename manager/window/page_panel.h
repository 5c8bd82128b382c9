// A page of the main window's tab control: the widgets built from the
// page's rows, shown through the page as its form view.
#pragma once
#include <wx/spinbutt.h>
#include <wx/wx.h>

#include <map>

#include "manager/page.h"
#include "ui/form_view.h"

namespace manager {

class PagePanel final : public wxPanel, public ui::FormView {
 public:
  PagePanel(wxWindow* parent, Page& page);
  ~PagePanel() override;

  std::string text(int controlId) const override;
  void setText(int controlId, const std::string& text) override;
  void refresh() override;

  Page& page() const { return page_; }
  // The button with that id, or nullptr.
  wxButton* button(int controlId) const;

 private:
  wxWindow* makeControl(wxWindow* owner, const Control& control);
  void onButton(wxCommandEvent& event);
  void onSpin(wxSpinEvent& event);

  Page& page_;
  std::map<int, wxWindow*> controls_;
  std::map<int, int> spinBuddies_;  // spin id -> edit id
};

}  // namespace manager
