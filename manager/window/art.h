// The main window's pictures, drawn in code: the program icon (resource 135)
// and the picture beside the buttons (bitmap 134).
#pragma once
#include <wx/wx.h>

namespace manager {

wxIconBundle programIcons();
wxBitmap tokenPicture();

}  // namespace manager
