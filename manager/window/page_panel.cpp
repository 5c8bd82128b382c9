#include "manager/window/page_panel.h"

#include <algorithm>

namespace manager {

namespace {
constexpr int kGap = 6;
constexpr int kEditWidth = 220;
}  // namespace

PagePanel::PagePanel(wxWindow* parent, Page& page) : wxPanel(parent, wxID_ANY), page_(page) {
  // Sections: the rows before the first group, then each group with its
  // rows; a section's controls line up in columns.
  struct Section {
    std::string title;
    bool grouped = false;
    std::vector<std::vector<Control>> rows;
  };
  std::vector<Section> sections(1);
  for (const std::vector<Control>& row : page_.layout().rows) {
    if (!row.empty() && row.front().kind == ControlKind::Group) {
      sections.push_back({row.front().text, true, {}});
    } else {
      sections.back().rows.push_back(row);
    }
  }

  auto* column = new wxBoxSizer(wxVERTICAL);
  for (const Section& section : sections) {
    size_t columns = 1;
    for (const auto& row : section.rows) columns = std::max(columns, row.size());
    if (section.rows.empty()) continue;
    wxWindow* owner = this;
    wxSizer* holder = column;
    if (section.grouped) {
      auto* box = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8(section.title.c_str()));
      column->Add(box, 0, wxEXPAND | wxALL, kGap);
      owner = box->GetStaticBox();
      holder = box;
    }
    auto* grid = new wxFlexGridSizer(static_cast<int>(columns), kGap, kGap);
    for (const std::vector<Control>& row : section.rows) {
      for (size_t i = 0; i < columns; ++i) {
        wxWindow* made = i < row.size() ? makeControl(owner, row[i]) : nullptr;
        if (made == nullptr) {
          grid->AddSpacer(0);
        } else {
          grid->Add(made, 0, wxALIGN_CENTER_VERTICAL);
        }
      }
    }
    holder->Add(grid, 0, wxALL, kGap * (section.grouped ? 1 : 2));
  }
  SetSizer(column);
  page_.attach(this);
}

wxWindow* PagePanel::makeControl(wxWindow* owner, const Control& c) {
  const wxString label = wxString::FromUTF8(c.text.c_str());
  const int id = c.id != 0 ? c.id : wxID_ANY;
  wxWindow* made = nullptr;
  switch (c.kind) {
    case ControlKind::Group:
      return nullptr;
    case ControlKind::Label:
      made = new wxStaticText(owner, id, label);
      break;
    case ControlKind::Edit:
    case ControlKind::ReadOnly:
    case ControlKind::Password: {
      const long style = c.kind == ControlKind::ReadOnly   ? wxTE_READONLY
                         : c.kind == ControlKind::Password ? wxTE_PASSWORD
                                                           : 0;
      made = new wxTextCtrl(owner, id, label, wxDefaultPosition, wxSize(kEditWidth, -1), style);
      break;
    }
    case ControlKind::Spin: {
      auto* spin = new wxSpinButton(owner, id, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
      spin->SetRange(c.minimum, c.maximum);
      spinBuddies_[c.id] = c.buddy;
      spin->Bind(wxEVT_SPIN, &PagePanel::onSpin, this);
      made = spin;
      break;
    }
    case ControlKind::Button:
      made = new wxButton(owner, id, label);
      made->Bind(wxEVT_BUTTON, &PagePanel::onButton, this);
      break;
  }
  if (c.id != 0) controls_[c.id] = made;
  return made;
}

PagePanel::~PagePanel() { page_.attach(nullptr); }

std::string PagePanel::text(int controlId) const {
  const auto found = controls_.find(controlId);
  if (found == controls_.end()) return {};
  if (auto* edit = dynamic_cast<wxTextCtrl*>(found->second)) return edit->GetValue().utf8_string();
  if (auto* spin = dynamic_cast<wxSpinButton*>(found->second)) return std::to_string(spin->GetValue());
  return found->second->GetLabel().utf8_string();
}

void PagePanel::setText(int controlId, const std::string& text) {
  const auto found = controls_.find(controlId);
  if (found == controls_.end()) return;
  const wxString value = wxString::FromUTF8(text.c_str());
  if (auto* edit = dynamic_cast<wxTextCtrl*>(found->second)) {
    edit->ChangeValue(value);
  } else if (auto* spin = dynamic_cast<wxSpinButton*>(found->second)) {
    long number = 0;
    if (value.ToLong(&number)) spin->SetValue(static_cast<int>(number));
  } else {
    found->second->SetLabel(value);
  }
}

void PagePanel::refresh() {
  Layout();
  Refresh();
  Update();
}

wxButton* PagePanel::button(int controlId) const {
  const auto found = controls_.find(controlId);
  return found == controls_.end() ? nullptr : dynamic_cast<wxButton*>(found->second);
}

void PagePanel::onButton(wxCommandEvent& event) { page_.onCommand(event.GetId()); }

void PagePanel::onSpin(wxSpinEvent& event) {
  const auto buddy = spinBuddies_.find(event.GetId());
  if (buddy != spinBuddies_.end()) setText(buddy->second, std::to_string(event.GetPosition()));
}

}  // namespace manager
