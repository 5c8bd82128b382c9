// The helper's one window: a caption-less dialog with a picture, a text and
// the buttons the layout asks for, placed in dialog units.
#pragma once
#include <wx/wx.h>

#include <functional>
#include <map>

#include "ui/view.h"

class DialogWindow : public wxDialog {
 public:
  using PressHandler = std::function<void(ui::Button)>;
  DialogWindow(const ui::DialogLayout& layout, PressHandler onPress);

  void showMoment(const ui::Moment& moment);
  // As a click on the button (the helper's "press" message).
  void press(ui::Button button);

 private:
  void onButton(wxCommandEvent& event);
  void onCharHook(wxKeyEvent& event);
  void onClose(wxCloseEvent& event);
  wxRect toPixels(const ui::Rect& rect);

  PressHandler onPress_;
  wxStaticBitmap* picture_ = nullptr;
  wxStaticText* text_ = nullptr;
  wxRect textRect_;
  std::map<int, wxButton*> buttons_;
};
