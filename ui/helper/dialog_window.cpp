/*
 * Builds a window from a layout and turns clicks, keys, the close box and simulated presses into
 * calls of one handler. None of these ends the dialog by itself; only a close that cannot be
 * vetoed destroys the window here. Moments replace the picture and text in place.
 */
#include "dialog_window.h"

#include "ui/helper/wx_common.h"

namespace {

// Starts above the stock ids, to which wxWidgets gives meanings of its own.
constexpr int kButtonIdBase = wxID_HIGHEST + 1;

wxString fromUtf8(const std::string& text) {
  std::string lines;
  // A line break is LF alone here, so the CR of a CR LF pair is dropped.
  for (char c : text)
    if (c != '\r') lines += c;
  return wxString::FromUTF8(lines.c_str());
}

}  // namespace

DialogWindow::DialogWindow(const ui::DialogLayout& layout, PressHandler onPress)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(layout.caption.c_str()), wxDefaultPosition, wxDefaultSize,
               wxBORDER_RAISED | wxSTAY_ON_TOP),
      onPress_(std::move(onPress)) {
  // The font comes first because dialog units are measured in it; set later, the rectangles would
  // be converted for another face.
  SetFont(ui::wx::hangulFont(10));
  SetClientSize(ConvertDialogToPixels(wxSize(layout.width, layout.height)));

  wxRect pictureRect = toPixels(layout.picture);
  picture_ = new wxStaticBitmap(this, wxID_ANY, wxBitmap(), pictureRect.GetPosition(),
                                layout.picture.width > 0 ? pictureRect.GetSize() : wxSize(101, 101));
  textRect_ = toPixels(layout.text);
  text_ = new wxStaticText(this, wxID_ANY, wxString(), textRect_.GetPosition(), textRect_.GetSize());
  for (const ui::ButtonLayout& entry : layout.buttons) {
    int id = kButtonIdBase + static_cast<int>(entry.id);
    wxRect r = toPixels(entry.rect);
    auto* button = new wxButton(this, id, wxString::FromUTF8(entry.label.c_str()), r.GetPosition(), r.GetSize());
    // Hidden buttons are created too; the parent window owns and deletes them all.
    button->Show(entry.visible);
    buttons_[static_cast<int>(entry.id)] = button;
  }
  Bind(wxEVT_BUTTON, &DialogWindow::onButton, this);
  Bind(wxEVT_CHAR_HOOK, &DialogWindow::onCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &DialogWindow::onClose, this);
  CentreOnScreen();
}

wxRect DialogWindow::toPixels(const ui::Rect& rect) {
  return wxRect(ConvertDialogToPixels(wxPoint(rect.x, rect.y)), ConvertDialogToPixels(wxSize(rect.width, rect.height)));
}

void DialogWindow::showMoment(const ui::Moment& moment) {
  picture_->SetBitmap(moment.bitmapId != 0 ? ui::wx::bitmapById(moment.bitmapId) : wxBitmap());
  text_->SetLabel(fromUtf8(moment.text));
  // Wrap puts line breaks into the current label, so it must follow SetLabel. The width is the
  // layout's, as the control may resize itself to its text.
  text_->Wrap(textRect_.GetWidth());
  Refresh();
  // Refresh only marks the window as stale; Update paints it now, before a caller that keeps the
  // thread busy goes on.
  Update();
}

void DialogWindow::press(ui::Button button) {
  auto it = buttons_.find(static_cast<int>(button));
  wxCommandEvent event(wxEVT_BUTTON, kButtonIdBase + static_cast<int>(button));
  // The event is sent even when the layout has no such button; it then merely lacks a source
  // object.
  if (it != buttons_.end()) event.SetEventObject(it->second);
  ProcessWindowEvent(event);
}

void DialogWindow::onButton(wxCommandEvent& event) {
  int id = event.GetId() - kButtonIdBase;
  if (id == static_cast<int>(ui::Button::Ok) || id == static_cast<int>(ui::Button::Cancel))
    onPress_(static_cast<ui::Button>(id));
}

// Escape is Cancel and Enter is OK, as in a dialog box, even while the OK
// button is hidden: the dialog's logic decides what they do.
void DialogWindow::onCharHook(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) onPress_(ui::Button::Cancel);
  else if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) onPress_(ui::Button::Ok);
  else event.Skip();
}

// Closing the window asks the logic to cancel; the logic ends the dialog.
void DialogWindow::onClose(wxCloseEvent& event) {
  if (event.CanVeto()) {
    event.Veto();
    onPress_(ui::Button::Cancel);
  } else {
    Destroy();
  }
}
