// What the wxWidgets windows of the system share: a face that has Hangul,
// the pictures of ui/bitmaps.h as wx bitmaps, and a message box with the
// button sets and answers of the platform's message-box service.
#pragma once
#include <wx/wx.h>

#include "platform/message_box.h"

namespace ui::wx {

// A font of `points` in the first face found that has Hangul (the default
// face otherwise), so the Korean texts do not come out as empty boxes.
wxFont hangulFont(int points);
// The picture with that resource id; an empty bitmap for none.
wxBitmap bitmapById(int id);
// Shows the box modally over `parent`; answers plat::IDOK and the like.
int showMessageBox(wxWindow* parent, const plat::MessageBoxRequest& request);

}  // namespace ui::wx
