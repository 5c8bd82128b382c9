#include "manager/window/art.h"

#include "ui/bitmaps.h"
#include "ui/helper/wx_common.h"

namespace manager {

namespace {
constexpr int kPictureWidth = 170;
constexpr int kPictureHeight = 44;
}  // namespace

wxIconBundle programIcons() {
  // The fingerprint of the dialogs, at the usual icon sizes.
  wxIconBundle icons;
  const wxImage print = ui::wx::bitmapById(ui::kBitmapFingerPrompt).ConvertToImage();
  if (!print.IsOk()) return icons;
  for (int size : {16, 32, 48, 64}) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(print.Scale(size, size, wxIMAGE_QUALITY_HIGH)));
    icons.AddIcon(icon);
  }
  return icons;
}

wxBitmap tokenPicture() {
  // A USB token seen from above: the plug on the left, the body with its
  // sensor window, and the name.
  wxBitmap picture(kPictureWidth, kPictureHeight);
  wxMemoryDC dc(picture);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(120, 126, 138), 1));
  dc.SetBrush(wxBrush(wxColour(196, 200, 208)));
  dc.DrawRectangle(4, 15, 16, 14);
  dc.SetBrush(wxBrush(wxColour(32, 74, 150)));
  dc.SetPen(wxPen(wxColour(20, 48, 104), 1));
  dc.DrawRoundedRectangle(18, 6, 78, 32, 9);
  dc.SetBrush(wxBrush(wxColour(228, 236, 248)));
  dc.DrawEllipse(62, 11, 26, 22);
  dc.SetPen(wxPen(wxColour(32, 74, 150), 1));
  for (int r = 3; r <= 9; r += 3) dc.DrawEllipticArc(75 - r, 22 - r, 2 * r, 2 * r + 2, 20, 340);
  dc.SetTextForeground(wxColour(32, 74, 150));
  dc.SetFont(wxFont(wxFontInfo(10).Bold()));
  dc.DrawText("Lumora", 100, 13);
  dc.SelectObject(wxNullBitmap);
  return picture;
}

}  // namespace manager
